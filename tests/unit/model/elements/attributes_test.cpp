/*
 * Checks how an item's attribute collection derives new attributes from a base, finds members and
 * records deletions. CreateNew copies the base with its parts into an unsaved attribute that keeps
 * the base's ID, so two members can share one ID until a save. Lookups and Delete by ID then take
 * the first match, which makes the order of the collection matter. The fixture fills every part of
 * the base in advance, so that an unexpected load would show up as a recorded call.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/fake_connection.hpp"
#include "support/raised_error.hpp"

namespace kiv::testing {
namespace {

class AttributesTest : public ::testing::Test {
 protected:
  FakeConnection portal;
  KivItemPtr item = portal.Item(12, "Pump");
  std::shared_ptr<KivAttribute> base = LoadedAttribute(item, 40, "Flow");

  void SetUp() override {
    detail::ItemTestAccess::SetPath(*item, "\\Plant");
    // Marks the attribute list as loaded, so that Attributes() returns the list holding base
    // instead of asking the service.
    detail::ItemTestAccess::AttributesLoaded(*item, true);
    base->Description("Flow rate");
    detail::AttributeTestAccess::SetIcon(*base, 6);
    detail::AttributeTestAccess::SetAccessType(*base, kivAccessView);
    detail::AttributeTestAccess::SetSource(*base, "OPC");
    auto parameters = KivParameters::Create();
    detail::ParameterTestAccess::AddLoaded(*parameters, "Start", kivTypeDateTime, 1, "=Now()-1");
    detail::ParameterTestAccess::AddLoaded(*parameters, "End", kivTypeDateTime, 2, "");
    // Assigning ready collections stands in for the load; without them, copying the base would
    // trigger "Elements" requests.
    detail::AttributeTestAccess::SetParameters(*base, parameters);
    auto permissions = NewPermissions(portal.connection);
    detail::SecurityTestAccess::AddLoaded(*permissions, 7, kivAccessModify);
    detail::AttributeTestAccess::SetPermissions(*base, permissions);
    auto properties = detail::ParameterTestAccess::NewProperties();
    detail::ParameterTestAccess::AddLoaded(*properties, "Unit", "m3/h");
    detail::AttributeTestAccess::SetProperties(*base, properties);
    // Must come last, because the setters above mark the base as edited.
    detail::AttributeTestAccess::ClearChangeFlags(*base, false);
  }
};

TEST_F(AttributesTest, CreateNewDerivesAnUnsavedAttributeWithoutAnyExchange) {
  const auto attributes = item->Attributes();
  const auto created = attributes->CreateNew(base, item);
  ASSERT_TRUE(created);
  EXPECT_TRUE(portal.fake->Calls().empty());
  EXPECT_EQ(attributes->Count(), 2);
  EXPECT_TRUE(created->IsNew());
  EXPECT_TRUE(created->IsEdited());
  // The new attribute has no ID of its own before it is saved and carries the base's 40 in both
  // fields.
  EXPECT_EQ(created->ID(), 40);
  EXPECT_EQ(created->BaseAttributeID(), 40);
  EXPECT_EQ(created->Name(), "Flow");
  EXPECT_EQ(created->Description(), "Flow rate");
  EXPECT_EQ(created->Icon(), 6);
  EXPECT_EQ(created->Path(), "\\Plant");
  EXPECT_EQ(detail::AttributeTestAccess::GetSource(*created), "OPC");
  // Access rights are not copied: the base allows only viewing, while the new attribute gets view,
  // modify and admin.
  EXPECT_EQ(created->AccessType(), kivAccessView | kivAccessModify | kivAccessAdmin);
  EXPECT_EQ(created->ParentItem(), item);

  const auto parameters = created->Parameters();
  ASSERT_EQ(parameters->Count(), 2);
  // Parameters are copied as separate objects, so editing the new attribute leaves the base
  // unchanged.
  EXPECT_NE(parameters->Item(1), base->Parameters()->Item(1));
  EXPECT_EQ(parameters->Item("start")->Value(), Variant("=Now()-1"));
  EXPECT_EQ(parameters->Item("End")->Index(), 2);

  const auto permissions = created->Permissions();
  // One permission is copied from the base, for "bob", and one is added for the connected user
  // "alice" with view access. The copied entry counts as added, not as loaded.
  ASSERT_EQ(permissions->Count(), 2);
  EXPECT_EQ(permissions->Item("bob")->Privilege(), kivAccessModify);
  EXPECT_TRUE(detail::SecurityTestAccess::GetAdded(*permissions->Item("bob")));
  EXPECT_EQ(permissions->Item("alice")->Privilege(), kivAccessView);
  EXPECT_EQ(created->Properties()->Item("Unit")->Value(), Variant("m3/h"));
  EXPECT_TRUE(portal.fake->Calls().empty());
}

TEST_F(AttributesTest, CreateNewTakesGivenNamesAndAddsViewToTheUsersPermission) {
  // User 5 is "alice", who now has an entry in the base. View is combined with her modify right
  // instead of replacing it or adding a second entry.
  detail::SecurityTestAccess::AddLoaded(*base->Permissions(), 5, kivAccessModify);
  const auto created = item->Attributes()->CreateNew(base, item, "Flow 2", "Second");
  EXPECT_EQ(created->Name(), "Flow 2");
  EXPECT_EQ(created->Description(), "Second");
  EXPECT_EQ(created->Permissions()->Item("alice")->Privilege(), kivAccessModify | kivAccessView);
}

TEST_F(AttributesTest, CreateNewWorksWithoutConnection) {
  // A base without a connection yields empty parts, and no entry for a current user is added
  // either.
  const auto orphanBase = detail::AttributeTestAccess::NewAttribute();
  orphanBase->Name("Lone");
  const auto created = item->Attributes()->CreateNew(orphanBase, item);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Parameters()->Count(), 0);
  EXPECT_EQ(created->Permissions()->Count(), 0);
  EXPECT_EQ(created->Properties()->Count(), 0);
}

TEST_F(AttributesTest, CreateNewUnderAReadOnlyItemRaises) {
  SetReadOnly(*item, true);
  const auto attributes = item->Attributes();
  try {
    attributes->CreateNew(base, item);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrElementReadOnly);
    // The error names KivAttribute as its source, although the call goes to the collection.
    EXPECT_EQ(e.Source(), "KivClient.KivAttribute");
    EXPECT_EQ(e.Description(), "Element is read-only");
  }
  // The refusal leaves the collection as it was, with only the base in it.
  EXPECT_EQ(attributes->Count(), 1);
}

TEST_F(AttributesTest, CreateNewWithoutBaseOrParentGivesNothing) {
  const auto attributes = item->Attributes();
  // A null argument gives a null result instead of an error and adds nothing.
  EXPECT_EQ(attributes->CreateNew(nullptr, item), nullptr);
  EXPECT_EQ(attributes->CreateNew(base, nullptr), nullptr);
  EXPECT_EQ(attributes->Count(), 1);
}

TEST_F(AttributesTest, LookupsByIDPositionAndKey) {
  const auto attributes = item->Attributes();
  const auto derived = attributes->CreateNew(base, item);
  EXPECT_EQ(attributes->ItemByID(40), base);  // the first member with the ID
  // A text key is converted to a number and used as an ID, so "40" works and "x" raises a type
  // mismatch.
  EXPECT_EQ(attributes->Item("40"), base);
  // Positions start at 1. With two members, 0 and 3 are out of range and give null.
  EXPECT_EQ(attributes->ItemByIndex(2), derived);
  EXPECT_EQ(attributes->ItemByIndex(0), nullptr);
  EXPECT_EQ(attributes->ItemByIndex(3), nullptr);
  EXPECT_EQ(attributes->ItemByID(1), nullptr);
  EXPECT_EQ(RaisedNumber([&] { attributes->Item("x"); }), ErrorNumber::kTypeMismatch);
}

TEST_F(AttributesTest, DeleteRecordsSavedAttributesOnly) {
  const auto attributes = item->Attributes();
  detail::ItemTestAccess::AttributesLoaded(*item, true);
  const auto derived = attributes->CreateNew(base, item);
  // Held by reference, so the checks below see each deletion as it is recorded.
  auto& pending = detail::AttributeTestAccess::GetPendingDeletions(*attributes);

  // Both members have ID 40. The first call removes the loaded one and records 40 for the next
  // save; the second removes the unsaved one, which the server does not know, so nothing is
  // recorded.
  EXPECT_TRUE(attributes->Delete(40));  // the loaded one comes first
  EXPECT_EQ(pending, (std::vector<std::int32_t>{40}));
  EXPECT_EQ(attributes->ItemByIndex(1), derived);
  EXPECT_TRUE(attributes->Delete(40));  // the new one leaves no trace
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_FALSE(attributes->Delete(40));
  EXPECT_EQ(attributes->Count(), 0);
  // The pending deletion keeps the item edited even though its collection is now empty.
  EXPECT_TRUE(item->IsEdited());

  // Clear also drops the recorded deletions, so no change is left to save.
  detail::AttributeTestAccess::Clear(*attributes);
  EXPECT_FALSE(detail::AttributeTestAccess::HasChanges(*attributes));
}

}  // namespace
}  // namespace kiv::testing
