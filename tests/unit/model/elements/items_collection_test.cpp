// The items collection: lookups, enumeration, creation, deletion and the
// write guard of the items it holds.
#include <gtest/gtest.h>

#include "kiv/items.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;
using testing::ScriptTree;

// Fixes the type at std::int32_t, so a literal in the braced rows below reaches the scripted tree
// as a 32-bit integer.
std::int32_t I(std::int32_t v) {
  return v;
}

// Two top-level items, 1 and 2, with 10, 11 and 12 as children of 1. The members hold shared
// pointers, so a test can still read an item's sibling links after one of the items has been
// deleted from the collection.
class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each key is the parent ID of the level it scripts, and -1 stands for the top level.
    ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}, {I(2), "Office", I(32)}}},
                            {1, {{I(10), "A"}, {I(11), "B"}, {I(12), "C"}}}});
    ASSERT_TRUE(h.Open());
    items = h.connection->Items();
    plant = items->RootItem();
    // Reading the first child loads the whole level below Plant, which puts 10, 11 and 12 into the
    // collection before the lookups by ID.
    a = plant->FirstChild();
    b = items->Item(11);
    c = items->Item(12);
    // Drops the exchanges made while opening and loading, so call checks in the tests see only
    // what the test itself caused.
    h.service->ClearCalls();
  }
  ConnectionHarness h;
  std::shared_ptr<KivItems> items;
  std::shared_ptr<KivItem> plant, a, b, c;
};

TEST_F(Items, PositionsAreOneBasedAndNeverRaise) {
  EXPECT_EQ(items->ItemByIndex(0), nullptr);
  EXPECT_EQ(items->ItemByIndex(1), plant);
  // The collection holds 1, 2, 10, 11, 12 in load order, so Count() is 5 and position 5 is c;
  // position 6 gives null.
  EXPECT_EQ(items->ItemByIndex(items->Count()), c);
  EXPECT_EQ(items->ItemByIndex(items->Count() + 1), nullptr);
  EXPECT_EQ(items->ItemByID(10), a);
}

TEST_F(Items, RangeForVisitsTheCacheAndItemsLoadedMeanwhile) {
  ScriptTree(*h.service, {{10, {{I(100), "deep"}}}});
  std::vector<std::int32_t> seen;
  for (const auto& item : *items) {
    seen.push_back(item->ID());
    // Loads a level in the middle of the loop. The third step is item 10, whose child 100 is
    // appended behind 12, so the loop must accept a collection that grows and visits 100 as its
    // sixth item.
    if (item == a) item->FirstChild();
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 10, 11, 12, 100}));
}

TEST_F(Items, DeleteMiddleChildRelinksNeighbours) {
  h.service->On("DeleteItem", FakePortalService::Returns(true));
  EXPECT_TRUE(items->Delete(11));
  EXPECT_EQ(a->NextSibling(), c);
  EXPECT_EQ(c->PreviousSibling(), a);
  EXPECT_EQ(detail::ItemTestAccess::ItemExists(*items, 11), false);
  EXPECT_EQ(h.events, std::vector<std::string>{"ItemDeleted(11)"});
  // The first recorded call must carry the item's ID as its second argument.
  const auto call = h.service->CallsTo("DeleteItem").at(0);
  EXPECT_EQ(CLng(call.args[1]), 11);
}

// Removing the head of a level must move the parent's first child on to 11, and both remaining
// siblings must then report 11 as their first.
TEST_F(Items, DeleteFirstChildMakesTheSecondFirst) {
  h.service->On("DeleteItem", FakePortalService::Returns(true));
  EXPECT_TRUE(items->Delete(10));
  EXPECT_EQ(plant->FirstChild(), b);
  EXPECT_EQ(b->PreviousSibling(), nullptr);
  EXPECT_EQ(b->FirstSibling(), b);
  EXPECT_EQ(c->FirstSibling(), b);
}

TEST_F(Items, DeleteLastChildShortensTheLevel) {
  h.service->On("DeleteItem", FakePortalService::Returns(true));
  EXPECT_TRUE(items->Delete(12));
  EXPECT_EQ(b->NextSibling(), nullptr);
  EXPECT_EQ(a->LastSibling(), b);
  EXPECT_EQ(b->LastSibling(), b);
}

// Top-level items have no parent whose first child could be moved on, so the sibling links alone
// have to show that 2 now leads the level.
TEST_F(Items, DeleteFirstTopLevelItemRelinksTheTopLevel) {
  h.service->On("DeleteItem", FakePortalService::Returns(true));
  auto office = items->Item(2);
  EXPECT_TRUE(items->Delete(1));
  EXPECT_EQ(office->PreviousSibling(), nullptr);
  EXPECT_EQ(office->FirstSibling(), office);
}

// The service's answer decides the result, not the cache: 555 was never loaded, yet the delete
// succeeds and raises its event, while Count() stays as it was.
TEST_F(Items, DeleteOfUncachedIdStillReportsIt) {
  h.service->On("DeleteItem", FakePortalService::Returns(true));
  const auto before = items->Count();
  EXPECT_TRUE(items->Delete(555));
  EXPECT_EQ(items->Count(), before);
  EXPECT_EQ(h.events, std::vector<std::string>{"ItemDeleted(555)"});
}

// A false answer must leave the sibling links and the cache alone and raise no event, so local
// changes may follow only after the service has agreed.
TEST_F(Items, RefusedDeleteChangesNothing) {
  h.service->On("DeleteItem", FakePortalService::Returns(false));
  EXPECT_FALSE(items->Delete(11));
  EXPECT_EQ(a->NextSibling(), b);
  EXPECT_TRUE(detail::ItemTestAccess::ItemExists(*items, 11));
  EXPECT_TRUE(h.events.empty());
}

// A new item refers to its parent, but neither the collection nor the service learns of it.
// Without a parent its parent ID is -1, the same value that keys the top level, and RootItem()
// still leads to Plant.
TEST_F(Items, CreateNewIsUnsavedAndOutsideTheCache) {
  const auto before = items->Count();
  auto loose = items->CreateNew("loose", nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Parent(), nullptr);
  EXPECT_EQ(detail::ItemTestAccess::ParentID(*loose), -1);
  EXPECT_TRUE(loose->IsNew());
  EXPECT_EQ(loose->AccessType(), kivAccessView | kivAccessModify | kivAccessAdmin);
  EXPECT_EQ(loose->FirstChild(), nullptr);
  EXPECT_EQ(loose->RootItem(), plant);
  EXPECT_EQ(items->Count(), before);

  auto child = items->CreateNew("child", plant, "desc");
  EXPECT_EQ(child->Parent(), plant);
  EXPECT_EQ(detail::ItemTestAccess::ParentID(*child), 1);
  EXPECT_EQ(child->Description(), "desc");
  EXPECT_EQ(child->Icon(), 0);
  EXPECT_FALSE(child->IsGroup());
  // Refreshing an unsaved item succeeds without an exchange, as the empty call list below
  // confirms.
  EXPECT_TRUE(child->Refresh());
  EXPECT_TRUE(h.service->Calls().empty());
}

// A missing parent and a parent that is no group both give null instead of an error. Office,
// scripted with 32, is refused, while Plant, scripted with 64, is accepted.
TEST_F(Items, CreateGroupOnlyUnderAGroup) {
  EXPECT_EQ(items->CreateGroup("g", nullptr), nullptr);
  EXPECT_EQ(items->CreateGroup("g", items->Item(2)), nullptr);
  auto group = items->CreateGroup("g", plant);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->IsGroup());
  EXPECT_EQ(group->Icon(), 11);
  EXPECT_TRUE(group->IsNew());
}

TEST_F(Items, RefreshRereadsTheItemsOwnRow) {
  // The item's row is looked for in the level of its parent, 1. The object is updated in place, so
  // pointers held elsewhere stay valid and Item(10) still returns the same one.
  ScriptTree(*h.service, {{1, {{I(10), "A renamed", I(1)}}}});
  EXPECT_TRUE(a->Refresh());
  EXPECT_EQ(a->Name(), "A renamed");
  EXPECT_TRUE(a->ReadOnly());
  EXPECT_EQ(a->Path(), "\\Plant");
  EXPECT_EQ(items->Item(10), a);
  // With no row left for the item, Refresh() reports failure.
  ScriptTree(*h.service, {});
  EXPECT_FALSE(a->Refresh());
}

TEST(ItemGuard, ReadOnlyItemIgnoresSettersUnlessLoading) {
  auto item = KivItem::Create();
  item->Name("before");
  item->ReadOnly(true);
  item->Name("after");
  // The guard covers its own switch too: once read-only, an item cannot be made writable again
  // through the setter, except while its loading flag is on.
  item->ReadOnly(false);
  EXPECT_EQ(item->Name(), "before");
  EXPECT_TRUE(item->ReadOnly());
  detail::ItemTestAccess::Loading(*item, true);
  item->Name("loading");
  item->ReadOnly(false);
  detail::ItemTestAccess::Loading(*item, false);
  EXPECT_EQ(item->Name(), "loading");
  EXPECT_FALSE(item->ReadOnly());
}

// ID 3 is an exception to the guard: a read-only item with that ID keeps the first child it is
// given, while the one with ID 4 drops it.
TEST(ItemGuard, FirstChildOfReadOnlyItemThreeIsStored) {
  auto child = KivItem::Create();
  for (std::int32_t id : {3, 4}) {
    auto item = KivItem::Create();
    item->ID(id);
    detail::ItemTestAccess::SetIsNew(*item, true);
    item->ReadOnly(true);
    item->FirstChild(child);
    EXPECT_EQ(item->FirstChild() == child, id == 3) << id;
  }
}

TEST(ItemGuard, ParentSetsParentIdAndNoneKeepsIt) {
  auto parent = KivItem::Create();
  parent->ID(12);
  auto item = KivItem::Create();
  detail::ItemTestAccess::SetIsNew(*item, true);
  item->Parent(parent);
  EXPECT_EQ(detail::ItemTestAccess::ParentID(*item), 12);
  EXPECT_EQ(item->Parent(), parent);
  // Clearing the parent drops only the pointer; the parent ID stays 12.
  item->Parent(nullptr);
  EXPECT_EQ(detail::ItemTestAccess::ParentID(*item), 12);
  EXPECT_EQ(item->Parent(), nullptr);
}

}  // namespace
}  // namespace kiv
