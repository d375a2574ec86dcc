// An item with two attributes, parameters and permissions: created, saved,
// changed and saved again, with exactly the exchanges each save needs.
#include <gtest/gtest.h>

#include "unit/model/elements/save_fixture.hpp"

namespace kiv::testing {
namespace {

// SaveFixture supplies the portal, the parent item, the lists of received events and the helpers
// that pick calls apart.
class ItemLifecycleTest : public ::testing::Test, protected SaveFixture {
 protected:
  // The base attributes belong to a separate saved item, so the new item starts without attributes
  // and gets only the two derived ones.
  KivItemPtr templates = SavedItem(20, "Templates");
  std::shared_ptr<KivAttribute> flowBase = LoadedAttribute(templates, 40, "Flow");
  std::shared_ptr<KivAttribute> levelBase = LoadedAttribute(templates, 41, "Level");

  // Gives both bases all their parts in advance. Otherwise deriving from them would load the
  // parts, and extra "Elements" calls would break the exact call lists below.
  void SetUp() override {
    auto flowParameters = KivParameters::Create();
    detail::ParameterTestAccess::AddLoaded(*flowParameters, "Start", kivTypeString, 1, "=Now()-1");
    detail::ParameterTestAccess::AddLoaded(*flowParameters, "End", kivTypeString, 2, "=Now()");
    detail::AttributeTestAccess::SetParameters(*flowBase, flowParameters);
    auto flowPermissions = NewPermissions(portal.connection);
    detail::SecurityTestAccess::AddLoaded(*flowPermissions, 7, 3);
    detail::AttributeTestAccess::SetPermissions(*flowBase, flowPermissions);
    detail::AttributeTestAccess::SetProperties(*flowBase,
                                               detail::ParameterTestAccess::NewProperties());

    auto levelParameters = KivParameters::Create();
    detail::ParameterTestAccess::AddLoaded(*levelParameters, "Span", kivTypeString, 1, "60");
    detail::AttributeTestAccess::SetParameters(*levelBase, levelParameters);
    detail::AttributeTestAccess::SetPermissions(*levelBase, NewPermissions(portal.connection));
    detail::AttributeTestAccess::SetProperties(*levelBase,
                                               detail::ParameterTestAccess::NewProperties());
    // Done after all parts are assigned, so that both bases count as unchanged.
    detail::AttributeTestAccess::ClearChangeFlags(*flowBase, false);
    detail::AttributeTestAccess::ClearChangeFlags(*levelBase, false);
  }
};

TEST_F(ItemLifecycleTest, CreateSaveChangeAndSaveAgain) {
  auto item = portal.items->CreateNew("Pump", parent, "Main pump");
  const auto flow = item->Attributes()->CreateNew(flowBase, item);
  const auto level = item->Attributes()->CreateNew(levelBase, item, "Tank level");
  // The answer carries the new item ID 30 and one ID per attribute, in the order in which the
  // attributes were sent.
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30, {Variant(70), Variant(71)}));

  ASSERT_TRUE(item->Save());
  // One call saves the item with all its parts; creating the item and its attributes sent nothing.
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"SaveItem"}));
  const auto saveItem = Only("SaveItem");
  EXPECT_EQ(saveItem.args[kParentId], Variant(12));
  // Each row starts with the ID of the base, since the new attributes have none of their own yet.
  EXPECT_EQ(Texts(saveItem.args[kAttributeList]),
            (std::vector<std::string>{"40,Flow,,0", "41,Tank level,,0"}));
  // The first number is the zero-based place of the attribute in the list above. "1,1,60" is thus
  // the second attribute's parameter with index 1 and value 60.
  EXPECT_EQ(Texts(saveItem.args[kParameterList]),
            (std::vector<std::string>{"0,1,=Now()-1", "0,2,=Now()", "1,1,60"}));
  // "0,7, 3" is the entry copied from the Flow base. The rows for user 5 were added for the
  // connected user when the attributes were derived; Level has only that one.
  EXPECT_EQ(Texts(saveItem.args[kAttributePermissionList]),
            (std::vector<std::string>{"0,7, 3", "0,5, 1", "1,5, 1"}));
  EXPECT_EQ(Texts(saveItem.args[kItemPermissions]), (std::vector<std::string>{"5,31"}));
  EXPECT_EQ(item->ID(), 30);
  EXPECT_EQ(flow->ID(), 70);
  EXPECT_EQ(level->ID(), 71);
  EXPECT_FALSE(item->IsEdited());
  EXPECT_EQ(itemAdded, (std::vector<std::int32_t>{30}));
  // After the save the collection finds the same object under its new ID.
  EXPECT_EQ(portal.items->ItemByID(30), item);

  // Forgets the first save, so that the lists below hold only the calls of the second.
  portal.fake->ClearCalls();
  // Each change aims at a certain exchange: the name at UpdateItem, the removal at
  // DeletePermission, the value and the description at one SaveAttribute each, and the new item
  // permission at SavePermission.
  item->Name("Pump 1");
  flow->Parameters()->Item("End")->Value("=Now()+1");
  flow->Permissions()->Remove("bob");
  level->Description("Level in cm");
  item->Permissions()->Add("bob", kivAccessView);
  EXPECT_TRUE(item->IsEdited());

  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  portal.fake->On("SaveAttribute", FakePortalService::Returns(true));
  portal.fake->On("SavePermission", FakePortalService::Returns(true));
  ASSERT_TRUE(item->Save());

  // The order is fixed: the item itself, then the removed permission, the attributes and last the
  // item's permissions.
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"UpdateItem", "DeletePermission", "SaveAttribute",
                                      "SaveAttribute", "SavePermission"}));
  const auto& calls = portal.fake->Calls();
  EXPECT_EQ(calls[0].args, (std::vector<Variant>{"srv,alice,0,pw", 30, "Pump 1", "Main pump"}));
  EXPECT_EQ(calls[1].args,
            (std::vector<Variant>{"srv,alice,0,pw", 70, kivTypeAttributePermission, 7}));
  // The whole parameter list is sent, including the unchanged "Start", not just the edited entry.
  EXPECT_EQ(Texts(calls[2].args[0]), (std::vector<std::string>{"1,=Now()-1", "2,=Now()+1"}));
  // "bob" was removed, so only the entry for user 5 is left to send.
  EXPECT_EQ(Texts(calls[2].args[1]), (std::vector<std::string>{"5,1"}));
  EXPECT_EQ(calls[2].args[3], Variant(70));
  EXPECT_EQ(calls[2].args[4], Variant(30));
  // The base ID stays 40 although the attribute's own ID is now 70.
  EXPECT_EQ(calls[2].args[5], Variant(40));
  EXPECT_EQ(Texts(calls[3].args[0]), (std::vector<std::string>{"1,60"}));
  EXPECT_EQ(calls[3].args[3], Variant(71));
  EXPECT_EQ(calls[3].args[8], Variant("Level in cm"));
  EXPECT_EQ(calls[4].args[1], Variant(30));
  // The item's permissions are also sent as a full list, the existing entry for user 5 together
  // with the new one for user 7.
  EXPECT_EQ(Texts(calls[4].args[2]), (std::vector<std::string>{"5,31", "7,1"}));

  EXPECT_FALSE(item->IsEdited());
  EXPECT_EQ(itemUpdated, (std::vector<std::int32_t>{30}));
  // Each pair holds the attribute ID and the item ID, with one event for each saved attribute.
  EXPECT_EQ(attributeUpdated,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{70, 30}, {71, 30}}));
}

}  // namespace
}  // namespace kiv::testing
