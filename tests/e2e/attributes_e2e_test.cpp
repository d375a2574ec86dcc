// An item with attributes and permissions created, saved, changed and saved
// again against the reference portal, in-process and over HTTP; every check
// reads the result back through a second connection.
#include <gtest/gtest.h>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

// Follows the sibling chain that starts at the connection's root item, so it searches the top
// level only. Names must match exactly, case included; null means that no item there has the name.
KivItemPtr TopLevel(KivConnection& connection, const std::string& name) {
  for (auto item = connection.Items()->RootItem(); item; item = item->NextSibling()) {
    if (item->Name() == name) return item;
  }
  return nullptr;
}

// Does the same one level below a parent, which must not be null because it is dereferenced at
// once.
KivItemPtr Child(const KivItemPtr& parent, const std::string& name) {
  for (auto item = parent->FirstChild(); item; item = item->NextSibling()) {
    if (item->Name() == name) return item;
  }
  return nullptr;
}

class AttributesEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  PortalFixture portal;

  // Each call makes a new connection to the one portal of the fixture, so a later reader sees what
  // the portal stored and not the objects that the writer still holds.
  KivConnectionPtr Open() {
    auto connection = KivConnection::Create();
    const bool http = GetParam();
    connection->UseHTTP(http);
    if (!http) portal.RegisterLocal();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_TRUE(
        connection->OpenConnection(portal.ConnectionString(), http ? portal.Address() : ""));
    return connection;
  }
};

TEST_P(AttributesEndToEnd, AnItemWithAttributesAndPermissionsIsSavedTwice) {
  auto connection = Open();
  ASSERT_EQ(connection->State(), kivStateConnected);
  const auto plant = TopLevel(*connection, "Demo Plant");
  const auto catalogue = Child(TopLevel(*connection, "Templates"), "Attribute catalogue");
  ASSERT_TRUE(plant && catalogue);
  // Indexes start at 1 here, as the read of the one remaining attribute at the end shows.
  const auto flowBase = catalogue->Attributes()->ItemByIndex(1);
  const auto levelBase = catalogue->Attributes()->ItemByIndex(2);
  ASSERT_TRUE(flowBase && levelBase);

  auto item = connection->Items()->CreateNew("Pump P-103", plant, "Booster pump");
  ASSERT_TRUE(item);
  const auto flow = item->Attributes()->CreateNew(flowBase, item, "Flow", "P-103 flow");
  const auto level = item->Attributes()->CreateNew(levelBase, item, "Suction level");
  ASSERT_TRUE(flow && level);
  ASSERT_TRUE(item->Permissions()->Add("operator", kivAccessView | kivAccessDataRead));
  ASSERT_TRUE(flow->Permissions()->Add("Viewers", kivAccessView));

  ASSERT_TRUE(item->Save());
  // Save must write the portal's IDs back into the objects already held; the checks below use them
  // to find the same rows again.
  EXPECT_GT(item->ID(), 0);
  EXPECT_GT(flow->ID(), 0);
  EXPECT_NE(flow->ID(), level->ID());
  EXPECT_FALSE(item->IsEdited());
  // Compares pointers: the collection must hand out this very object under its new ID, not a
  // second copy.
  EXPECT_EQ(connection->Items()->ItemByID(item->ID()), item);

  {
    auto reader = Open();
    const auto saved = reader->Items()->Item(item->ID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Name(), "Pump P-103");
    ASSERT_EQ(saved->Attributes()->Count(), 2);
    const auto savedFlow = saved->Attributes()->ItemByID(flow->ID());
    ASSERT_TRUE(savedFlow);
    EXPECT_EQ(savedFlow->Description(), "P-103 flow");
    // The test adds no parameters of its own, so a count equal to the base's shows that CreateNew
    // supplied them and Save stored them.
    EXPECT_EQ(savedFlow->Parameters()->Count(), flowBase->Parameters()->Count());
    EXPECT_EQ(savedFlow->Parameters()->Item("ENDDATETIME")->Value(), Variant("=NOW()"));
    EXPECT_TRUE(savedFlow->Permissions()->Item("Viewers"));
    ASSERT_TRUE(saved->Permissions()->Item("operator"));
    EXPECT_EQ(saved->Permissions()->Item("operator")->Privilege(),
              kivAccessView | kivAccessDataRead);
  }

  flow->Parameters()->Item("ENDDATETIME")->Value("=NOW()-0.5");
  // An attribute that is changed and then deleted before the save must end up deleted: the reader
  // below finds one attribute where there were two.
  level->Description("Suction side level");
  item->Attributes()->Delete(level->ID());
  // Setting a privilege replaces the old mask, so the data-read bit granted earlier must be gone
  // when it is read back.
  item->Permissions()->Item("operator")->Privilege(kivAccessView);
  ASSERT_TRUE(item->Save());
  EXPECT_FALSE(item->IsEdited());

  auto reader = Open();
  const auto saved = reader->Items()->Item(item->ID());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->Attributes()->Count(), 1);
  EXPECT_EQ(saved->Attributes()->ItemByIndex(1)->Parameters()->Item("ENDDATETIME")->Value(),
            Variant("=NOW()-0.5"));
  EXPECT_EQ(saved->Permissions()->Item("operator")->Privilege(), kivAccessView);
}

INSTANTIATE_TEST_SUITE_P(Transports, AttributesEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http" : "InProcess"; });

}  // namespace
}  // namespace kiv::testing
