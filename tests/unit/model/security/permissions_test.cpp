/*
 * Tests the permissions of an element: adding and removing them by login, the marks that tell new
 * and changed ones from those loaded, and filling them from a table of rows. Each permission
 * refers to a login of the connection, so a name or ID the connection does not know yields none.
 * The added and edited marks and the list of removed logins are kept apart, and the tests reach
 * them through SecurityTestAccess.
 */
#include <gtest/gtest.h>

#include "model/elements/attribute_loader.hpp"
#include "support/fake_connection.hpp"

namespace kiv::testing {
namespace {

class PermissionsTest : public ::testing::Test {
 protected:
  FakeConnection portal;
  std::shared_ptr<KivPermissions> permissions = NewPermissions(portal.connection);
};

TEST_F(PermissionsTest, AddKeysByTheLoginsNameAndSharesTheLoginObject) {
  const auto added = permissions->Add("BOB", kivAccessView);
  ASSERT_TRUE(added);
  // The permission points to the very object in the connection's list, whatever case the name was
  // given in.
  EXPECT_EQ(added->Login(), portal.logins->Item("bob"));
  EXPECT_EQ(permissions->Item("Bob"), added);
  EXPECT_EQ(permissions->Item(1), added);
  EXPECT_EQ(added->Privilege(), kivAccessView);
  EXPECT_TRUE(detail::SecurityTestAccess::GetAdded(*added));
  EXPECT_TRUE(detail::SecurityTestAccess::GetEdited(*added));
}

TEST_F(PermissionsTest, AddFailsForUnknownLoginsDuplicatesAndWithoutConnection) {
  EXPECT_EQ(permissions->Add("nobody", kivAccessView), nullptr);
  const auto first = permissions->Add("bob", kivAccessView);
  // A second Add for the same login gives null and does not act as an update: the first permission
  // keeps its View privilege.
  EXPECT_EQ(permissions->Add("bob", kivAccessFull), nullptr);
  EXPECT_EQ(first->Privilege(), kivAccessView);
  EXPECT_EQ(permissions->Count(), 1);
  EXPECT_EQ(permissions->AddByID(99, kivAccessView), nullptr);

  auto orphan = NewPermissions(nullptr);
  EXPECT_EQ(orphan->Add("bob", kivAccessView), nullptr);
}

// A new permission counts as edited only if its privilege is something other than denied, so
// looking at the edited mark alone would miss this one.
TEST_F(PermissionsTest, AddWithNoAccessIsAddedButNotEdited) {
  const auto added = permissions->AddByID(9, kivAccessDenied);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Login()->Name(), "Ops");
  EXPECT_FALSE(detail::SecurityTestAccess::GetEdited(*added));
  EXPECT_TRUE(detail::SecurityTestAccess::AnyAdded(*permissions));
}

TEST_F(PermissionsTest, LoadedPermissionsAreNeitherAddedNorEdited) {
  const auto loaded = detail::SecurityTestAccess::AddLoaded(*permissions, 7, kivAccessModify);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(detail::SecurityTestAccess::AnyAdded(*permissions));
  EXPECT_FALSE(detail::SecurityTestAccess::AnyEdited(*permissions));
  // Setting the privilege it already has is no edit; only the change from Modify to Admin sets the
  // mark.
  loaded->Privilege(kivAccessModify);
  EXPECT_FALSE(detail::SecurityTestAccess::GetEdited(*loaded));
  loaded->Privilege(kivAccessAdmin);
  EXPECT_TRUE(detail::SecurityTestAccess::GetEdited(*loaded));
}

TEST_F(PermissionsTest, RemoveRecordsOnlyPermissionsThatCameFromTheServer) {
  permissions->Add("alice", kivAccessView);
  detail::SecurityTestAccess::AddLoaded(*permissions, 7, kivAccessView);
  // Held by reference, so the later checks see what each Remove appends.
  auto& removed = detail::SecurityTestAccess::GetRemovedLogins(*permissions);

  // Alice was only added locally, so the server has nothing to remove and no name is recorded. The
  // loaded permission for login 7 does leave its name behind, and a second Remove finds nothing
  // and records nothing.
  EXPECT_TRUE(permissions->Remove("alice"));
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(permissions->Remove("BOB"));
  EXPECT_EQ(removed, (std::vector<std::string>{"BOB"}));
  EXPECT_FALSE(permissions->Remove("bob"));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(permissions->Count(), 0);
}

TEST_F(PermissionsTest, ItemGivesNothingForMissingKeysAndPositions) {
  permissions->Add("bob", kivAccessView);
  EXPECT_EQ(permissions->Item("alice"), nullptr);
  EXPECT_EQ(permissions->Item(0), nullptr);
  EXPECT_EQ(permissions->Item(2), nullptr);
  EXPECT_EQ(permissions->Item(Variant::Null()), nullptr);
}

// Item permission rows of a GetItem exchange: "ElementID" matches the item.
TEST_F(PermissionsTest, ItemPermissionsFromASharedSetTakeTheItemsRowsOnly) {
  auto item = portal.Item(12, "Pump");
  // Of the rows for item 12, login 5 gets privilege 3 and login 7 has Null flags, which count as
  // denied. The row of item 13 would give login 7 the privilege 1 if the filter on ElementID
  // failed.
  auto table = MakeTable({{"ElementID", adInteger}, {"ID", adVarChar}, {"Flags", adVarChar}},
                         {{12, "5", "3"},
                          {13, "7", "1"},
                          {12, "7", Variant::Null()},
                          {12, "9", "-1"},
                          {12, Variant::Null(), "1"}});
  detail::ItemTestAccess::Loading(*item, true);
  detail::PermissionLoader::LoadItemPermissionsFromSet(table, item);
  detail::ItemTestAccess::Loading(*item, false);

  const auto own = detail::ItemTestAccess::RawPermissions(*item);
  EXPECT_TRUE(detail::ItemTestAccess::PermissionsLoaded(*item));
  ASSERT_EQ(own->Count(), 2);  // the negative row adds nothing; Null login ID 0 is unknown
  EXPECT_EQ(own->Item("alice")->Privilege(), 3);
  EXPECT_EQ(own->Item("bob")->Privilege(), kivAccessDenied);
  EXPECT_FALSE(detail::SecurityTestAccess::AnyAdded(*own));
  // The rows of the set are enough; loading them must not cost a call to the portal.
  EXPECT_TRUE(portal.fake->Calls().empty());
}

TEST_F(PermissionsTest, ItemPermissionsFromAClosedSetDoNothing) {
  auto item = portal.Item(12, "Pump");
  detail::PermissionLoader::LoadItemPermissionsFromSet(nullptr, item);
  // Without a table the item stays marked as not loaded, which is different from having been
  // loaded with no permissions.
  EXPECT_FALSE(detail::ItemTestAccess::PermissionsLoaded(*item));
}

}  // namespace
}  // namespace kiv::testing
