// Loading a tree level by level from the scripted service: links, paths,
// read-only rules, cache reuse and tolerance of bad rows.
#include <gtest/gtest.h>

#include "kiv/items.hpp"
#include "model/elements/item_loader.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::ItemRow;
using testing::ScriptTree;

// A database null in a row, which is not the same as an Empty Variant or a column left out of the
// row.
const Variant kNull = Variant::Null();

std::int32_t I(std::int32_t v) {
  return v;
}

class ItemTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each entry maps a parent ID to the rows of its level, with -1 for the top. A row is ID,
    // name, type, icon and access, and trailing values may be left out.
    ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}, {I(2), "Office", I(32)}}},
                            {1, {{I(10), "Pumps", I(64)}, {I(11), "Tanks"}, {I(12), "Valves"}}},
                            {10, {{I(100), "P1"}, {I(101), "P2"}}}});
    ASSERT_TRUE(h.Open());
    items = h.connection->Items();
  }
  std::size_t ElementsCalls() const { return h.service->CallsTo("Elements").size(); }

  ConnectionHarness h;
  std::shared_ptr<KivItems> items;
};

TEST_F(ItemTree, ThreeLevelsLinkAndCarryPaths) {
  auto root = h.connection->RootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ID(), 1);
  EXPECT_EQ(root->Path(), "");
  EXPECT_EQ(root->NextSibling()->ID(), 2);
  EXPECT_EQ(root->NextSibling()->PreviousSibling(), root);
  EXPECT_EQ(root->Parent(), nullptr);

  auto pumps = root->FirstChild();
  ASSERT_NE(pumps, nullptr);
  auto tanks = pumps->NextSibling();
  auto valves = tanks->NextSibling();
  EXPECT_EQ(valves->ID(), 12);
  EXPECT_EQ(valves->NextSibling(), nullptr);
  EXPECT_EQ(pumps->PreviousSibling(), nullptr);
  EXPECT_EQ(tanks->PreviousSibling(), pumps);
  for (const auto& child : {pumps, tanks, valves}) {
    EXPECT_EQ(child->FirstSibling(), pumps);
    EXPECT_EQ(child->LastSibling(), valves);
    EXPECT_EQ(child->Parent(), root);
    EXPECT_EQ(detail::ItemTestAccess::ParentID(*child), 1);
    // A path names the ancestors and not the item itself. It is empty at the top, \Plant for the
    // children of Plant and \Plant\Pumps one level further down.
    EXPECT_EQ(child->Path(), "\\Plant");
    EXPECT_EQ(child->RootItem(), root->RootItem());
  }

  auto p1 = pumps->FirstChild();
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->Path(), "\\Plant\\Pumps");
  EXPECT_EQ(p1->NextSibling()->Name(), "P2");
  EXPECT_EQ(tanks->FirstChild(), nullptr);
  // The cache counts what the three levels brought in; asking Tanks for a child added nothing.
  EXPECT_EQ(items->Count(), 2 + 3 + 2);
  EXPECT_EQ(items->Item(101), p1->NextSibling());
}

TEST_F(ItemTree, EachLevelIsFetchedOnce) {
  auto root = h.connection->RootItem();
  // Forgets the calls made while opening and reading the root, so the counts below belong to the
  // child level.
  h.service->ClearCalls();
  root->FirstChild();
  root->FirstChild();
  EXPECT_EQ(ElementsCalls(), 1u);
  EXPECT_EQ(CLng(h.service->CallsTo("Elements")[0].args[2]), 1);
  items->Item(12);
  // Item 12 arrived with its level and is answered from the cache, without a fetch by ID.
  EXPECT_TRUE(h.service->CallsTo("Element").empty());
}

TEST_F(ItemTree, ReloadingALevelReusesTheCachedObjects) {
  auto root = h.connection->RootItem();
  auto pumps = root->FirstChild();
  ScriptTree(*h.service, {{1, {{I(10), "Pumps renamed", I(64)}, {I(12), "Valves"}}}});
  // Calling the loader directly forces a second read; FirstChild would be content with the level
  // it already has.
  ASSERT_TRUE(detail::ItemLoader::LoadChildItems(root, nullptr));
  EXPECT_EQ(items->Item(10), pumps);
  EXPECT_EQ(pumps->Name(), "Pumps renamed");
  auto valves = pumps->NextSibling();
  // Row 11 is gone from the new answer, so 10 must now link straight to 12, in both directions.
  EXPECT_EQ(valves->ID(), 12);
  EXPECT_EQ(valves->NextSibling(), nullptr);
  EXPECT_EQ(valves->PreviousSibling(), pumps);
  EXPECT_EQ(pumps->LastSibling(), valves);
}

TEST_F(ItemTree, LevelEndsNeverKeepANeighbourOfAnEarlierLoad) {
  auto root = h.connection->RootItem();
  auto pumps = root->FirstChild();
  // The server now lists the level in another order.
  ScriptTree(*h.service, {{1, {{I(12), "Valves"}, {I(11), "Tanks"}, {I(10), "Pumps", I(64)}}}});
  ASSERT_TRUE(detail::ItemLoader::LoadChildItems(root, nullptr));
  EXPECT_EQ(root->FirstChild()->ID(), 12);
  // Pumps was first and is now last, so its old link to Tanks has to be cleared. If it stayed, the
  // walk would run 12, 11, 10, 11, 10 and so on.
  EXPECT_EQ(pumps->NextSibling(), nullptr);
  EXPECT_EQ(root->FirstChild()->PreviousSibling(), nullptr);
  int walked = 0;
  // The bound of 10 lets the test fail instead of hanging should the links ever form a ring.
  for (auto item = root->FirstChild(); item && walked < 10; item = item->NextSibling()) ++walked;
  EXPECT_EQ(walked, 3);
}

struct RowCase {
  const char* name;
  ItemRow row;
  bool readOnly;
  bool isGroup;
  std::int32_t icon;
  std::int32_t access;
};

class ItemRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ItemRows, TypeAndNullRules) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-1, {GetParam().row}}});
  ASSERT_TRUE(h.Open());
  auto item = h.connection->RootItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ReadOnly(), GetParam().readOnly);
  EXPECT_EQ(item->IsGroup(), GetParam().isGroup);
  EXPECT_EQ(item->Icon(), GetParam().icon);
  EXPECT_EQ(item->AccessType(), GetParam().access);
}

// Type 1 gives a read-only group, 64 a group and 32 a plain item, but ID 3 is a read-only group
// whatever its type. A null or negative access gives 0, while a row that leaves the access out
// gives 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemRows,
    ::testing::Values(
        RowCase{"ReadOnlyGroup", {I(5), "a", I(1), I(4), I(9)}, true, true, 4, 9},
        RowCase{"Group", {I(5), "a", I(64)}, false, true, 0, 31},
        RowCase{"Plain", {I(5), "a", I(32)}, false, false, 0, 31},
        RowCase{"IdThreeIsReadOnly", {I(3), "a", I(32)}, true, true, 0, 31},
        RowCase{"NullTypeOfIdThree", {I(3), "a", kNull}, true, true, 0, 31},
        RowCase{"NullIconAndAccess", {I(5), "a", I(32), kNull, kNull}, false, false, 0, 0},
        RowCase{"NullTypeKeepsDefaults", {I(5), "a", kNull}, false, false, 0, 31},
        RowCase{"TextIcon", {I(5), "a", I(32), "12"}, false, false, 12, 31},
        RowCase{"NegativeAccessKeepsDefault", {I(5), "a", I(32), I(0), I(-4)}, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemLevel, RepeatedIdGivesOneLinkedItem) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-1, {{I(1), "first"}, {I(2), "b"}, {I(1), "second"}}}});
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  EXPECT_EQ(items->Count(), 2);
  auto one = items->Item(1);
  // The later row with ID 1 is dropped entirely: it neither renames the item nor adds a link, so
  // the level is 1, 2 and then the end.
  EXPECT_EQ(one->Name(), "first");
  EXPECT_EQ(one->LastSibling()->ID(), 2);
  EXPECT_EQ(one->NextSibling()->NextSibling(), nullptr);
}

// IDs spread too far for a table of marks are found by sorting; the first
// row of each ID still wins, whatever the sort does with equal IDs.
TEST(ItemLevel, RepeatedIdsFarApartKeepTheFirstRow) {
  ConnectionHarness h;
  std::vector<ItemRow> rows = {{I(1), "first"}, {I(1000), "b"}, {I(1), "second"}};
  // The 19 IDs run downwards here and upwards in the repeats. Row order thus differs from sorted
  // order, and the walk below can show that the links follow the rows.
  for (std::int32_t i = 20; i >= 2; --i) rows.push_back({I(i * 1000), "first"});
  for (std::int32_t i = 2; i <= 20; ++i) rows.push_back({I(i * 1000), "repeat"});
  ScriptTree(*h.service, {{-1, rows}});
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  // 1 and 1000 plus the 19 IDs from 2000 to 20000 make 21 items out of 41 rows.
  ASSERT_EQ(items->Count(), 21);
  EXPECT_EQ(items->Item(1)->Name(), "first");
  EXPECT_EQ(items->Item(1000)->Name(), "b");
  std::vector<std::int32_t> order;
  for (auto item = items->Item(1); item; item = item->NextSibling()) {
    order.push_back(item->ID());
    // IDs above 1000 are the ones that occur both as first and as repeat.
    if (item->ID() > 1000) {
      EXPECT_EQ(item->Name(), "first") << item->ID();
    }
  }
  ASSERT_EQ(order.size(), 21u);
  EXPECT_EQ(order[1], 1000);
  EXPECT_EQ(order[2], 20000);
  EXPECT_EQ(order.back(), 2000);
}

TEST(ItemLevel, NullIdsAndMissingColumnsDoNotBreakTheLevel) {
  ConnectionHarness h;
  h.service->On("Elements", [](std::vector<Variant>& args) -> Variant {
    if (CLng(args[1]) != kivTypeItem) return Variant();
    // The table has just two columns and a null in each of them. A null ID reads as 0, a null name
    // as an empty text, and the absent columns leave the item's defaults.
    return Variant(testing::MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                                      {{kNull, "nameless"}, {std::int32_t{4}, kNull}}));
  });
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  ASSERT_EQ(items->Count(), 2);
  auto first = items->ItemByIndex(1);
  EXPECT_EQ(first->ID(), 0);
  EXPECT_EQ(first->Name(), "nameless");
  EXPECT_EQ(first->Description(), "");
  EXPECT_FALSE(first->IsGroup());
  EXPECT_EQ(items->ItemByIndex(2)->Name(), "");
  EXPECT_EQ(first->NextSibling(), items->ItemByIndex(2));
}

TEST(ItemLevel, NegativeIdsStayLinkedThoughTheyCannotBeCachedTwice) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-1, {{I(1), "top", I(64)}}}, {1, {{I(-5), "odd"}, {I(6), "b"}}}});
  ASSERT_TRUE(h.Open());
  auto top = h.connection->RootItem();
  auto odd = top->FirstChild();
  ASSERT_NE(odd, nullptr);
  // The zero-prefixed reading of -5 never matches the cache, so a reload
  // makes a new object; it cannot take the held key but stays linked.
  ASSERT_TRUE(detail::ItemLoader::LoadChildItems(top, nullptr));
  auto again = top->FirstChild();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, odd);
  EXPECT_EQ(again->ID(), -5);
  EXPECT_EQ(again->NextSibling()->ID(), 6);
  // The cache holds the top item, 6 and one object for -5; the object made by the reload is linked
  // but not counted.
  EXPECT_EQ(h.connection->Items()->Count(), 3);
}

TEST(ItemLevel, EmptyLevelKeepsFirstChildAndCountsAsLoaded) {
  ConnectionHarness h;
  // Level 1 is scripted as a table without rows, which is a valid answer: it counts as loaded and
  // is not asked for again.
  ScriptTree(*h.service, {{-1, {{I(1), "top", I(64)}}}, {1, {}}});
  ASSERT_TRUE(h.Open());
  auto top = h.connection->RootItem();
  h.service->ClearCalls();
  EXPECT_EQ(top->FirstChild(), nullptr);
  EXPECT_EQ(top->FirstChild(), nullptr);
  EXPECT_EQ(h.service->CallsTo("Elements").size(), 1u);
  EXPECT_TRUE(detail::ItemTestAccess::ChildrenLoaded(*top));
}

TEST(ItemLevel, ClosedTableIsTriedAgain) {
  ConnectionHarness h;
  // Level 1 has no script here, so no usable table comes back. The level does not count as loaded,
  // and each read of FirstChild asks again.
  ScriptTree(*h.service, {{-1, {{I(1), "top", I(64)}}}});
  ASSERT_TRUE(h.Open());
  auto top = h.connection->RootItem();
  h.service->ClearCalls();
  EXPECT_EQ(top->FirstChild(), nullptr);
  EXPECT_EQ(top->FirstChild(), nullptr);
  EXPECT_EQ(h.service->CallsTo("Elements").size(), 2u);
  EXPECT_FALSE(detail::ItemTestAccess::ChildrenLoaded(*top));
}

TEST(ItemAlone, LoadedByIdHasParentIdAndQuestionMarkPath) {
  ConnectionHarness h;
  // No top level is scripted. Item 7 sits under -2, a level that is not read here, so it can be
  // reached just by its ID.
  ScriptTree(*h.service,
             {{7, {{I(70), "alone"}, {I(71), "next"}}}, {-2, {{I(7), "parent", I(64)}}}});
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  auto alone = items->Item(70);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(detail::ItemTestAccess::ParentID(*alone), 7);
  // The parent is known by ID but not loaded, so the path cannot be built yet and a question mark
  // stands for it.
  EXPECT_EQ(alone->Path(), "?");
  EXPECT_EQ(items->Item(70), alone);
  EXPECT_EQ(items->Item(999), nullptr);

  // Reading a sibling loads the parent together with its level.
  h.service->ClearCalls();
  h.service->On("GetItem", [](std::vector<Variant>& args) -> Variant {
    // GetItem hands the child rows back through its third argument, and its return value reports
    // success.
    args[2] = Variant(testing::ItemTable({{I(70), "alone"}, {I(71), "next"}}));
    return true;
  });
  auto next = alone->NextSibling();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ID(), 71);
  EXPECT_EQ(alone->Parent()->Name(), "parent");
  EXPECT_EQ(alone->Parent()->Path(), "?");
  // The parent's own place is still unknown, so its question mark stays in front of its name.
  EXPECT_EQ(next->Path(), "?\\parent");
  EXPECT_EQ(h.service->Methods(), (std::vector<std::string>{"Element", "GetItem"}));
}

TEST(ItemAlone, ParentHeldByTheCacheIsReusedNotDuplicated) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}}}, {1, {{I(10), "A"}}}});
  ASSERT_TRUE(h.Open());
  auto plant = h.connection->RootItem();
  auto alone = h.connection->Items()->Item(10);
  ASSERT_NE(alone, nullptr);
  // The parent ID 1 is found in the cache, so the item attaches to the Plant object already in the
  // tree, whose empty path must not turn into a question mark.
  EXPECT_EQ(alone->Parent(), plant);
  EXPECT_EQ(plant->Path(), "");
  EXPECT_EQ(h.connection->Items()->Count(), 2);
}

TEST(ItemAlone, LoadElementDoesNotApplyTheIdThreeRule) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-2, {{I(3), "three", I(32)}}}});
  ASSERT_TRUE(h.Open());
  auto three = h.connection->Items()->Item(3);
  ASSERT_NE(three, nullptr);
  // Loaded by ID, item 3 follows its type 32 and is a plain writable item; the same row read as
  // part of a level gives a read-only group, as the row cases show.
  EXPECT_FALSE(three->ReadOnly());
  EXPECT_FALSE(three->IsGroup());
}

TEST(ItemInfoMode, TopLevelIsBuiltButReloadedEachTime) {
  ConnectionHarness h;
  h.connection->LoadElementInfoOnInstance(true);
  // In this mode the levels come through GetItem, with the parent ID in args[1] and the rows
  // written to args[2].
  h.service->On("GetItem", [](std::vector<Variant>& args) -> Variant {
    if (CLng(args[1]) == -1) args[2] = Variant(testing::ItemTable({{I(1), "top", I(64)}}));
    if (CLng(args[1]) == 1) args[2] = Variant(testing::ItemTable({{I(10), "child"}}));
    return true;
  });
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  auto top = items->RootItem();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(items->RootItem(), top);
  const auto topCalls = h.service->CallsTo("GetItem").size();
  // Two RootItem calls cost two GetItem calls, since the top level is not remembered as loaded,
  // yet the second returns the same object. The child level below is remembered.
  EXPECT_EQ(topCalls, 2u);
  h.service->ClearCalls();
  EXPECT_EQ(top->FirstChild()->Name(), "child");
  EXPECT_EQ(h.service->Methods(), std::vector<std::string>{"GetItem"});
  EXPECT_TRUE(detail::ItemTestAccess::ChildrenLoaded(*top));
}

TEST(ItemLoader, MakeIDFilter) {
  EXPECT_EQ(detail::ItemLoader::MakeIDFilter(42, "ItemID"), "ItemID=42");
  EXPECT_EQ(detail::ItemLoader::MakeIDFilter(-1, "ElementID"), "ElementID=-1");
}

TEST(ItemLoader, BuildItemsRejectsClosedTablesAndMissingConnection) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  auto closed = testing::ItemTable({{I(1), "a"}});
  // A closed table is a failure, and so is a null table or a missing connection. An open table
  // without rows, checked last, is a success.
  closed->Close();
  EXPECT_FALSE(detail::ItemLoader::BuildItems(nullptr, closed, nullptr, nullptr, h.connection));
  EXPECT_FALSE(detail::ItemLoader::BuildItems(nullptr, nullptr, nullptr, nullptr, h.connection));
  EXPECT_FALSE(detail::ItemLoader::BuildItems(nullptr, testing::ItemTable({{I(1), "a"}}), nullptr,
                                              nullptr, nullptr));
  EXPECT_TRUE(detail::ItemLoader::BuildItems(nullptr, testing::ItemTable({}), nullptr, nullptr,
                                             h.connection));
}

TEST(ItemLifetime, DroppingTheConnectionFreesTheTree) {
  // Weak pointers watch the objects without keeping them alive. The tree can go with the harness
  // only if parents, children, collection and connection do not hold one another in a cycle of
  // strong pointers.
  std::weak_ptr<KivItem> root, leaf;
  std::weak_ptr<KivItems> items;
  {
    ConnectionHarness h;
    ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}}}, {1, {{I(10), "Pumps"}}}});
    ASSERT_TRUE(h.Open());
    root = h.connection->RootItem();
    leaf = root.lock()->FirstChild();
    items = h.connection->Items();
    ASSERT_FALSE(leaf.expired());
  }
  EXPECT_TRUE(root.expired());
  EXPECT_TRUE(leaf.expired());
  EXPECT_TRUE(items.expired());
}

}  // namespace
}  // namespace kiv
