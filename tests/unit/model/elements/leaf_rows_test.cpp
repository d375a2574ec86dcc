// Level answers that tell which items have children ("HasChildren"): leaves
// cost no exchange, and without the column the loader makes one exchange per
// item whose children are read, as it always did.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv/items.hpp"
#include "model/elements/item_loader.hpp"
#include "support/access/item_test_access.hpp"
#include "support/connection_harness.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;

struct Row {
  std::int32_t id;
  Variant hasChildren;
};
using Levels = std::map<std::int32_t, std::vector<Row>>;

// A group 1 with children 10 (with children 100 and 101), 11 and 12; a
// leaf 2 at the top level.
Levels Tree() {
  return {{-1, {{1, true}, {2, false}}},
          {1, {{10, true}, {11, false}, {12, false}}},
          {10, {{100, false}, {101, false}}}};
}

// The level's item table, with a "HasChildren" column when withColumn.
RecordsetPtr Level(const std::vector<Row>& rows, bool withColumn) {
  std::vector<testing::Column> fields{
      {"ID", adInteger, 4},     {"Name", adVarChar, 255}, {"Description", adVarChar, 255},
      {"TypeID", adInteger, 4}, {"IconID", adInteger, 4}, {"AccessFlag", adInteger, 4}};
  if (withColumn) fields.push_back({"HasChildren", adBoolean, 2});
  std::vector<std::vector<Variant>> values;
  for (const auto& r : rows) {
    values.push_back({r.id, "item " + std::to_string(r.id), "", std::int32_t{64}, std::int32_t{0},
                      std::int32_t{31}});
    if (withColumn) values.back().push_back(r.hasChildren);
  }
  return testing::MakeTable(fields, values);
}

RecordsetPtr LevelOf(const Levels& levels, std::int32_t parent, bool withColumn) {
  const auto level = levels.find(parent);
  return Level(level == levels.end() ? std::vector<Row>{} : level->second, withColumn);
}

void ScriptElements(FakePortalService& service, Levels levels, bool withColumn) {
  service.On("Elements", [levels, withColumn](std::vector<Variant>& args) -> Variant {
    if (CLng(args[1]) != kivTypeItem) return Variant();
    return Variant(LevelOf(levels, CLng(args[2]), withColumn));
  });
}

void ScriptGetItem(FakePortalService& service, Levels levels, bool withColumn) {
  service.On("GetItem", [levels, withColumn](std::vector<Variant>& args) -> Variant {
    args[2] = Variant(LevelOf(levels, CLng(args[1]), withColumn));
    return true;
  });
}

// The IDs of every item, level by level, through FirstChild and NextSibling.
std::vector<std::int32_t> WalkLevels(const std::shared_ptr<KivItem>& first) {
  std::vector<std::int32_t> ids;
  std::vector<std::shared_ptr<KivItem>> level;
  for (auto item = first; item; item = item->NextSibling()) level.push_back(item);
  while (!level.empty()) {
    std::vector<std::shared_ptr<KivItem>> next;
    for (const auto& item : level) {
      ids.push_back(item->ID());
      for (auto child = item->FirstChild(); child; child = child->NextSibling()) {
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return ids;
}

// The parent IDs of the exchanges made for children, in order (the top
// level, which element-information mode loads again for RootItem, left out).
std::vector<std::int32_t> ParentsAsked(const FakePortalService& service, const char* method) {
  std::vector<std::int32_t> parents;
  const std::size_t idArgument = std::string_view(method) == "Elements" ? 2 : 1;
  for (const auto& call : service.CallsTo(method)) {
    if (const auto id = CLng(call.args[idArgument]); id != -1) parents.push_back(id);
  }
  return parents;
}

const std::vector<std::int32_t> kAllIds{1, 2, 10, 11, 12, 100, 101};
const std::vector<std::int32_t> kWithChildren{1, 10};

TEST(LeafRows, LevelModeAsksOnlyForItemsWithChildren) {
  for (bool withColumn : {true, false}) {
    SCOPED_TRACE(withColumn ? "with HasChildren" : "without HasChildren");
    ConnectionHarness h;
    ScriptElements(*h.service, Tree(), withColumn);
    ASSERT_TRUE(h.Open());
    EXPECT_EQ(WalkLevels(h.connection->RootItem()), kAllIds);
    EXPECT_EQ(ParentsAsked(*h.service, "Elements"), withColumn ? kWithChildren : kAllIds);
    // A leaf reads as one either way, and asking again costs nothing.
    auto leaf = h.connection->Items()->Item(11);
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(detail::ItemTestAccess::ChildrenLoaded(*leaf));
    h.service->ClearCalls();
    EXPECT_EQ(leaf->FirstChild(), nullptr);
    EXPECT_TRUE(h.service->Calls().empty());
  }
}

TEST(LeafRows, ElementInfoModeAsksOnlyForItemsWithChildren) {
  for (bool withColumn : {true, false}) {
    SCOPED_TRACE(withColumn ? "with HasChildren" : "without HasChildren");
    ConnectionHarness h;
    h.connection->LoadElementInfoOnInstance(true);
    ScriptGetItem(*h.service, Tree(), withColumn);
    ASSERT_TRUE(h.Open());
    EXPECT_EQ(WalkLevels(h.connection->RootItem()), kAllIds);
    EXPECT_EQ(ParentsAsked(*h.service, "GetItem"), withColumn ? kWithChildren : kAllIds);
    EXPECT_TRUE(h.service->CallsTo("Elements").empty());
  }
}

TEST(LeafRows, OnlyABooleanFalseSkipsTheExchange) {
  struct Case {
    const char* name;
    Variant hasChildren;
    bool asked;
  };
  for (const auto& c :
       {Case{"False", false, false}, Case{"True", true, true}, Case{"Null", Variant::Null(), true},
        Case{"Long 0", std::int32_t{0}, true}, Case{"text False", "False", true}}) {
    SCOPED_TRACE(c.name);
    ConnectionHarness h;
    // A Variant column takes each kind as it is.
    h.service->On("Elements", [&c](std::vector<Variant>& args) -> Variant {
      if (CLng(args[2]) != -1) return Variant(Level({}, true));
      auto table = testing::MakeTable({{"ID", adInteger, 4},
                                       {"Name", adVarChar, 255},
                                       {"TypeID", adInteger, 4},
                                       {"HasChildren", adVariant, 16}},
                                      {{std::int32_t{5}, "five", std::int32_t{32}, c.hasChildren}});
      return Variant(table);
    });
    ASSERT_TRUE(h.Open());
    auto item = h.connection->RootItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FirstChild(), nullptr);
    EXPECT_EQ(ParentsAsked(*h.service, "Elements"),
              c.asked ? std::vector<std::int32_t>{5} : std::vector<std::int32_t>{});
  }
}

TEST(LeafRows, ALevelReloadedKeepsChildrenLoadedBefore) {
  ConnectionHarness h;
  auto levels = Tree();
  ScriptElements(*h.service, levels, true);
  ASSERT_TRUE(h.Open());
  auto plant = h.connection->RootItem();
  auto first = plant->FirstChild();
  ASSERT_NE(first, nullptr);
  // The same level again, now saying the group has nothing below it.
  levels[-1][0].hasChildren = false;
  ASSERT_TRUE(detail::ItemLoader::BuildItems(nullptr, Level(levels[-1], true), nullptr, nullptr,
                                             h.connection));
  EXPECT_EQ(h.connection->Items()->Item(1), plant);
  EXPECT_EQ(plant->FirstChild(), first);
}

}  // namespace
}  // namespace kiv
