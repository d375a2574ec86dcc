// Finding elements by their path of names in the demo plant.
#include <gtest/gtest.h>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/paths.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

class Paths : public ::testing::Test {
 protected:
  // The portal must be registered before the in-process connection opens. If the assertion fails,
  // GoogleTest skips the test body, so the tests can use the connection unchecked.
  void SetUp() override {
    portal.RegisterLocal();
    connection = KivConnection::Create();
    connection->UseHTTP(false);
    ASSERT_TRUE(connection->OpenConnection(portal.ConnectionString(), ""));
  }

  // Declared before the connection so that it is destroyed after it.
  PortalFixture portal;
  KivConnectionPtr connection;
};

TEST_F(Paths, NamesAnItemOrAnAttributeWithoutRegardToCase) {
  const auto flow = FindElement(*connection, "Demo Plant/North Area/Pump P-101/Flow");
  ASSERT_TRUE(flow.item && flow.attribute);
  EXPECT_EQ(flow.item->Name(), "Pump P-101");
  EXPECT_EQ(flow.attribute->Name(), "Flow");
  EXPECT_EQ(PathOf(*flow.attribute), "Demo Plant/North Area/Pump P-101/Flow");

  // Leading, doubled and trailing slashes add no empty names, and PathOf gives back the stored
  // spelling, not the one asked for.
  const auto pump = FindElement(*connection, "/demo plant//NORTH AREA/pump p-101/");
  EXPECT_EQ(pump.item, flow.item);
  EXPECT_EQ(pump.attribute, nullptr);
  EXPECT_EQ(PathOf(*pump.item), "Demo Plant/North Area/Pump P-101");
}

TEST_F(Paths, AMatchStopsAtTheFirstNameNotFound) {
  struct Case {
    const char* path;
    std::size_t names;
    std::size_t matched;
  };
  // Zero of zero names does not count as complete. In the last case Flow exists but is not the
  // final name, so the match stays at the 3 items above it.
  for (const auto& c :
       {Case{"", 0, 0}, Case{"///", 0, 0}, Case{"Nowhere", 1, 0}, Case{"Demo Plant/Nowhere", 2, 1},
        Case{"Demo Plant/North Area/Pump P-101/Nowhere", 4, 3},
        // An attribute ends a path: nothing lies below it.
        Case{"Demo Plant/North Area/Pump P-101/Flow/More", 5, 3}}) {
    SCOPED_TRACE(c.path);
    const auto match = MatchPath(*connection, c.path);
    EXPECT_EQ(match.names.size(), c.names);
    EXPECT_EQ(match.matched, c.matched);
    EXPECT_FALSE(match.Complete());
    // A partial match gives neither element; the deepest item reached is not returned in its
    // place.
    const auto element = FindElement(*connection, c.path);
    EXPECT_EQ(element.item, nullptr);
    EXPECT_EQ(element.attribute, nullptr);
  }
}

}  // namespace
}  // namespace kiv::testing
