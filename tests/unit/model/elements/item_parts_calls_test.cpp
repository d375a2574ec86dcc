// The item members that reach into its collections: Refresh empties and
// reloads them; CreateNew grants the current user full access.
#include <gtest/gtest.h>

#include "kiv/attributes.hpp"
#include "kiv/items.hpp"
#include "kiv/security.hpp"
#include "support/connection_harness.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;

class ItemParts : public ::testing::Test {
 protected:
  void SetUp() override {
    h.service->On("Elements", [this](std::vector<Variant>& args) -> Variant {
      // args[1] picks the kind of row and args[2] the parent. The single item belongs to the top
      // level, -1, so a request for a deeper item level gets an Empty Variant.
      switch (CLng(args[1])) {
        case kivTypeItem:
          return CLng(args[2]) == -1
                     ? Variant(testing::ItemTable({{std::int32_t{1}, "Plant", std::int32_t{64}}}))
                     : Variant();
        case kivTypeAttribute:
          // The counter tells a read answered from the loaded collection, which leaves it alone,
          // from one that went back to the service.
          ++attributeLoads;
          return Variant(
              testing::MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                                 {{std::int32_t{5}, "Flow"}, {std::int32_t{6}, "Level"}}));
        case kivTypeLoginUser:
          return Variant(testing::MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                                            {{std::int32_t{40}, "U"}}));
        default:
          return Variant();
      }
    });
    h.service->On("Element", testing::FakePortalService::Returns(Variant(testing::ItemTable(
                                 {{std::int32_t{1}, "Plant", std::int32_t{64}}}))));
    ASSERT_TRUE(h.Open(",U,0,"));
    plant = h.connection->RootItem();
    ASSERT_NE(plant, nullptr);
  }
  ConnectionHarness h;
  KivItemPtr plant;
  int attributeLoads = 0;
};

TEST_F(ItemParts, RefreshEmptiesTheAttributesAndTheNextReadReloadsThem) {
  auto attributes = plant->Attributes();
  ASSERT_EQ(attributes->Count(), 2);
  // A second read of a loaded collection asks the service for nothing, so the count below stays at
  // 1.
  plant->Attributes();
  EXPECT_EQ(attributeLoads, 1);
  EXPECT_TRUE(plant->Refresh());
  // The pointer taken before Refresh still sees the item's collection, now emptied in place. Count
  // does not load it again; asking the item for Attributes does.
  EXPECT_EQ(attributes->Count(), 0);
  EXPECT_EQ(plant->Attributes()->Count(), 2);
  EXPECT_EQ(attributeLoads, 2);
}

TEST_F(ItemParts, CreateNewGrantsTheCurrentUserFullAccess) {
  auto item = h.connection->Items()->CreateNew("new", plant);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->Permissions()->Count(), 1);
  // The login row says U and the key says u, so the lookup by name ignores case.
  auto permission = item->Permissions()->Item(Variant("u"));
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(permission->Privilege(), kivAccessFull);
  EXPECT_TRUE(item->IsEdited());
  // CreateGroup, unlike CreateNew, adds no permission for the current user.
  auto group = h.connection->Items()->CreateGroup("g", plant);
  EXPECT_EQ(group->Permissions()->Count(), 0);
}

}  // namespace
}  // namespace kiv
