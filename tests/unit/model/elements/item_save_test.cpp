/*
 * Saves items against a scripted portal service and checks which calls go out, with which
 * arguments and in which order, and what the item, its parent's level and the cache hold
 * afterwards. A new item travels as one SaveItem that carries its attributes, parameters and
 * permissions as text lists. An existing item goes through UpdateItem, then DeleteAttribute,
 * SaveAttribute and the permission calls, and a false answer or an error at one stage keeps the
 * later stages from being sent. The suites share SaveFixture, whose fake portal records the calls
 * and whose lists collect the IDs announced by events. Answers have to be scripted with On or
 * Queue before Save runs.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/raised_error.hpp"
#include "unit/model/elements/save_fixture.hpp"

namespace kiv::testing {
namespace {

// SaveFixture comes in beside the gtest base, so the parameterised suites below can share the same
// portal, parent and event lists on top of TestWithParam.
class ItemSaveTest : public ::testing::Test, protected SaveFixture {};

// --- who may save ---------------------------------------------------------

struct AccessCase {
  const char* name;
  // Access flags given to the loaded item; they are combined with the separate read-only mark, and
  // the two together decide whether Save raises.
  std::int32_t access;
  bool readOnly;
  bool raises;
};

class ItemSaveAccessTest : public ::testing::TestWithParam<AccessCase>, protected SaveFixture {};

// Modify rights count only while the item is writable, whereas admin rights suffice even on a
// read-only item and without the modify flag.
TEST_P(ItemSaveAccessTest, ModifyRightsOnAWritableItemOrAdminRightsAreNeeded) {
  const auto& c = GetParam();
  auto item = SavedItem(20, "Pump", c.access);
  SetReadOnly(*item, c.readOnly);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  if (!c.raises) {
    EXPECT_TRUE(item->Save());
    return;
  }
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrElementReadOnly);
    EXPECT_EQ(e.Source(), "KivClient.KivItem");
    EXPECT_EQ(e.Description(), "Cannot save. Item is read-only.");
  }
  // The rights are checked before anything is sent: UpdateItem is scripted to succeed, yet a
  // refused save must leave no call behind.
  EXPECT_TRUE(portal.fake->Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemSaveAccessTest,
    ::testing::Values(AccessCase{"ViewOnly", kivAccessView, false, true},
                      AccessCase{"Modify", kivAccessView | kivAccessModify, false, false},
                      AccessCase{"ModifyButReadOnly", kivAccessModify, true, true},
                      AccessCase{"AdminAlone", kivAccessAdmin, false, false},
                      AccessCase{"AdminOnReadOnly", kivAccessAdmin, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- new items ------------------------------------------------------------

TEST_F(ItemSaveTest, ANewPlainItemSendsOneSaveItemWithTheExactLists) {
  // The parent has ID 12 and the current user, alice, has login ID 5; both numbers come back in
  // the arguments checked below.
  auto item = portal.items->CreateNew("Pump", parent, "Main pump");
  ASSERT_TRUE(item);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30));

  EXPECT_TRUE(item->Save());
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"SaveItem"}));
  const auto call = Only("SaveItem");
  ASSERT_EQ(call.args.size(), 12u);
  EXPECT_EQ(call.args[0], Variant("srv,alice,0,pw"));
  // A new item is sent with ID 0. The service answers by writing the assigned ID, here 30, into
  // this same argument, and the item takes it over.
  EXPECT_EQ(call.args[kItemId], Variant(0));
  EXPECT_EQ(call.args[kParentId], Variant(12));
  EXPECT_EQ(call.args[kType], Variant(std::int16_t{32}));
  EXPECT_EQ(call.args[kIcon], Variant(0));
  EXPECT_EQ(call.args[kName], Variant("Pump"));
  EXPECT_EQ(call.args[kDescription], Variant("Main pump"));
  // Each row is login ID and privilege: CreateNew gave login 5 full access, which is 31.
  EXPECT_EQ(Texts(call.args[kItemPermissions]), (std::vector<std::string>{"5,31"}));
  // With no attributes the attribute list is an array without elements, while the parameter and
  // attribute permission lists hold one empty text. The two forms are not interchangeable here,
  // since the exact lists are compared.
  EXPECT_TRUE(call.args[kAttributeList].IsArray());
  EXPECT_EQ(Texts(call.args[kAttributeList]), (std::vector<std::string>{}));
  EXPECT_EQ(Texts(call.args[kParameterList]), (std::vector<std::string>{""}));
  EXPECT_EQ(Texts(call.args[kAttributePermissionList]), (std::vector<std::string>{""}));
  // The slot for the new attribute IDs goes out Empty and is filled by the answer. The fake keeps
  // the arguments as they were sent, so values written back do not show up here.
  EXPECT_TRUE(call.args[kAttributeIds].IsEmpty());

  EXPECT_EQ(item->ID(), 30);
  EXPECT_FALSE(item->IsNew());
  EXPECT_FALSE(item->IsEdited());
  // The added event carries the assigned ID, so it is raised after the ID has been taken over from
  // the answer.
  EXPECT_EQ(itemAdded, (std::vector<std::int32_t>{30}));
}

TEST_F(ItemSaveTest, ANewGroupSendsType64AndItsIcon) {
  detail::ItemTestAccess::SetIsGroup(*parent, true);
  auto group = portal.items->CreateGroup("Area", parent);
  ASSERT_TRUE(group);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 31));
  group->Save();
  const auto call = Only("SaveItem");
  // Type and icon are what set a group apart in the call: a plain item sends 32 and 0, a group 64
  // and 11.
  EXPECT_EQ(call.args[kType], Variant(std::int16_t{64}));
  EXPECT_EQ(call.args[kIcon], Variant(11));
}

TEST_F(ItemSaveTest, AttributesParametersAndPermissionsGoIntoTheListsInOrder) {
  // The two attributes of this saved item serve as bases; the new item below gets copies, and the
  // base IDs 40 and 41 are what its list rows refer to.
  auto source = SavedItem(20, "Template");
  auto first = LoadedAttribute(source, 40, "Flow");
  auto parameters = KivParameters::Create();
  detail::ParameterTestAccess::AddLoaded(*parameters, "Start", kivTypeString, 1, "=Now()-1");
  detail::ParameterTestAccess::AddLoaded(*parameters, "End", kivTypeString, 2, "=Now()");
  detail::AttributeTestAccess::SetParameters(*first, parameters);
  auto permissions = NewPermissions(portal.connection);
  // Login 5 gets privilege 3 on the first base. The second base gets an empty permission
  // collection further down, to show what is sent in that case.
  detail::SecurityTestAccess::AddLoaded(*permissions, 5, 3);
  detail::AttributeTestAccess::SetPermissions(*first, permissions);
  first->Description("Flow rate");
  detail::AttributeTestAccess::SetIcon(*first, 6);
  auto second = LoadedAttribute(source, 41, "Level");
  auto single = KivParameters::Create();
  detail::ParameterTestAccess::AddLoaded(*single, "Span", kivTypeString, 1, "60");
  detail::AttributeTestAccess::SetParameters(*second, single);
  detail::AttributeTestAccess::SetPermissions(*second, NewPermissions(portal.connection));

  auto item = portal.items->CreateNew("Pump", parent);
  // Without a name and description the copy takes those of its base, Flow and Flow rate; the next
  // line passes its own texts for both.
  const auto a = item->Attributes()->CreateNew(first, item);
  const auto b = item->Attributes()->CreateNew(second, item, "Tank level", "Level in m");
  // The assigned attribute IDs are matched by position, the first to a and the second to b. The
  // second is given as text to show that it is converted to the number 71.
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30, {Variant(70), Variant("71")}));

  EXPECT_TRUE(item->Save());
  const auto call = Only("SaveItem");
  // A row is base ID, name, description and icon. The icon comes from the base: 6 was set on the
  // first, and the second sends 0.
  EXPECT_EQ(Texts(call.args[kAttributeList]),
            (std::vector<std::string>{"40,Flow,Flow rate,6", "41,Tank level,Level in m,0"}));
  // The leading number is the attribute's zero-based position in the attribute list, not its ID,
  // followed by the parameter's number and value. The first attribute has two parameters, so two
  // rows start with 0; parameter names are not sent.
  EXPECT_EQ(Texts(call.args[kParameterList]),
            (std::vector<std::string>{"0,1,=Now()-1", "0,2,=Now()", "1,1,60"}));
  // These rows also start with the attribute's position, then login and privilege, with a blank
  // before the privilege. The copy of the base without permissions still sends one row, login 5
  // with privilege 1.
  EXPECT_EQ(Texts(call.args[kAttributePermissionList]),
            (std::vector<std::string>{"0,5, 3", "1,5, 1"}));
  EXPECT_EQ(Texts(call.args[kItemPermissions]), (std::vector<std::string>{"5,31"}));

  EXPECT_EQ(a->ID(), 70);
  EXPECT_EQ(b->ID(), 71);
  EXPECT_FALSE(a->IsNew());
  EXPECT_FALSE(a->IsEdited());
  EXPECT_FALSE(b->IsEdited());
  // A successful save clears the added marks on the permissions as well; the item could not count
  // as unedited otherwise.
  EXPECT_FALSE(detail::SecurityTestAccess::AnyAdded(*item->Permissions()));
  EXPECT_FALSE(item->IsEdited());
}

TEST_F(ItemSaveTest, AMissingAttributeIDLeavesTheAttributesID) {
  auto source = SavedItem(20, "Template");
  auto base = LoadedAttribute(source, 40, "Flow");
  detail::AttributeTestAccess::SetParameters(*base, KivParameters::Create());
  detail::AttributeTestAccess::SetPermissions(*base, NewPermissions(portal.connection));
  auto item = portal.items->CreateNew("Pump", parent);
  const auto a = item->Attributes()->CreateNew(base, item);
  const auto b = item->Attributes()->CreateNew(base, item);
  // Two attributes are sent but one ID comes back. The first takes 70; the second keeps 40, copied
  // from its base, and still stops being new because the save as a whole succeeded.
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30, {Variant(70)}));
  item->Save();
  EXPECT_EQ(a->ID(), 70);
  EXPECT_EQ(b->ID(), 40);
  EXPECT_FALSE(b->IsNew());
}

// One answer of the service to SaveItem: the value it returns, the ID it writes into the item ID
// argument, and whether Save must treat the two together as a success.
struct AnswerCase {
  const char* name;
  Variant result;
  std::int32_t writtenId;
  bool saved;
};

class ItemSaveAnswerTest : public ::testing::TestWithParam<AnswerCase>, protected SaveFixture {};

// A true result or a positive written ID is enough. False with 40 therefore counts as saved, while
// false or Empty with -1 or 0 does not, and the item then stays new with ID 0, outside the cache
// and its parent's level.
TEST_P(ItemSaveAnswerTest, SuccessIsTrueOrAnAssignedID) {
  const auto& c = GetParam();
  auto item = portal.items->CreateNew("Pump", parent);
  portal.fake->On("SaveItem", SaveItemAnswer(c.result, c.writtenId));
  EXPECT_EQ(item->Save(), c.saved);
  EXPECT_EQ(item->IsNew(), !c.saved);
  EXPECT_EQ(item->ID(), c.saved ? c.writtenId : 0);
  EXPECT_EQ(detail::ItemTestAccess::ItemExists(*portal.items, c.writtenId), c.saved);
  EXPECT_EQ(parent->FirstChild() == item, c.saved);
  // The added event is raised once for each of these answers, refused ones included; after a
  // refusal it carries the 0 that the item still has as its ID.
  EXPECT_EQ(itemAdded, (std::vector<std::int32_t>{c.saved ? c.writtenId : 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemSaveAnswerTest,
                         ::testing::Values(AnswerCase{"True", true, 30, true},
                                           AnswerCase{"FalseWithID", false, 40, true},
                                           AnswerCase{"FalseWithMinusOne", false, -1, false},
                                           AnswerCase{"FalseWithIDLeftAtZero", false, 0, false},
                                           AnswerCase{"EmptyWithMinusOne", Variant(), -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemSaveTest, ASavedItemGoesLastIntoItsParentsLevelAndTheCache) {
  auto first = SavedItem(20, "A");
  auto second = portal.Item(21, "B");
  detail::ItemTestAccess::AddItem(*portal.items, second);
  LinkSiblings({first, second});
  SetReadOnly(*second, true);  // a read-only sibling is linked all the same

  auto item = portal.items->CreateNew("Pump", parent);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30));
  ASSERT_TRUE(item->Save());

  EXPECT_EQ(parent->FirstChild(), first);
  EXPECT_EQ(second->NextSibling(), item);
  EXPECT_EQ(item->PreviousSibling(), second);
  EXPECT_EQ(item->NextSibling(), nullptr);
  // Each member answers for the ends of its level, so appending an item has to change what the
  // older siblings report too: the last sibling moves from 21 to the new item.
  for (const auto& sibling : {first, second, item}) {
    EXPECT_EQ(sibling->FirstSibling(), first);
    EXPECT_EQ(sibling->LastSibling(), item);
  }
  EXPECT_EQ(portal.items->ItemByID(30), item);
}

TEST_F(ItemSaveTest, AnObjectLoadedForTheNewIDIsReplacedInTheLevelAndTheCache) {
  auto first = SavedItem(20, "A");
  auto stale = portal.Item(30, "Pump");  // the server's row, loaded before the relink
  detail::ItemTestAccess::AddItem(*portal.items, stale);
  auto last = portal.Item(22, "C");
  detail::ItemTestAccess::AddItem(*portal.items, last);
  // The level starts as 20, 30, 22, with an older object standing for the ID that the service is
  // about to assign.
  LinkSiblings({first, stale, last});

  auto item = portal.items->CreateNew("Pump", parent);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30));
  ASSERT_TRUE(item->Save());

  EXPECT_EQ(CachedItem(*portal.items, 30), item);
  // The old object is cut out of the middle, which joins 20 to 22, and the saved item goes to the
  // end instead of taking the vacant place. The level becomes 20, 22, 30.
  EXPECT_EQ(first->NextSibling(), last);
  EXPECT_EQ(last->NextSibling(), item);
  EXPECT_EQ(item->PreviousSibling(), last);
  EXPECT_EQ(last->LastSibling(), item);
}

// The parent's level was never read: reading it after the save brings the
// server's row for the new item, whose object must not stay in the level.
TEST_F(ItemSaveTest, ALevelLoadedDuringTheSaveKeepsTheSavedObject) {
  // Marking the level as unread makes the save fetch it when it links the item.
  detail::ItemTestAccess::ChildrenLoaded(*parent, false);
  auto item = portal.items->CreateNew("Pump", parent);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30));
  portal.fake->On("Elements", FakePortalService::Returns(Variant(MakeTable(
                                  {{"ID", adInteger},
                                   {"Name", adVarChar},
                                   {"Description", adVarChar},
                                   {"TypeID", adInteger},
                                   {"IconID", adInteger},
                                   {"AccessFlag", adInteger}},
                                  {{20, "A", "", 32, 0, 31}, {30, "Pump", "", 32, 0, 31}}))));
  ASSERT_TRUE(item->Save());
  // The level is read after SaveItem, which is why its rows already include 30.
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"SaveItem", "Elements"}));

  const auto first = parent->FirstChild();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ID(), 20);
  // The row for 30 must not leave a second object between 20 and the saved item; both the links
  // and the cache have to lead to the object the caller holds.
  EXPECT_EQ(first->NextSibling(), item);
  EXPECT_EQ(item->PreviousSibling(), first);
  EXPECT_EQ(item->NextSibling(), nullptr);
  EXPECT_EQ(first->LastSibling(), item);
  EXPECT_EQ(CachedItem(*portal.items, 30), item);
}

TEST_F(ItemSaveTest, TheFirstItemOfAnEmptyLevelBecomesItsParentsFirstChild) {
  auto item = portal.items->CreateNew("Pump", parent);
  portal.fake->On("SaveItem", SaveItemAnswer(true, 30));
  ASSERT_TRUE(item->Save());
  EXPECT_EQ(parent->FirstChild(), item);
  // In a level of one, the item is both the first and the last sibling.
  EXPECT_EQ(item->FirstSibling(), item);
  EXPECT_EQ(item->LastSibling(), item);
}

TEST_F(ItemSaveTest, ANewItemWithoutParentCannotBeSent) {
  // Creation accepts a null parent; the missing parent is noticed in Save.
  auto item = portal.items->CreateNew("Pump", nullptr);
  ASSERT_TRUE(item);
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    // The item wraps an error by putting the inner source and the inner text in brackets after its
    // own.
    EXPECT_EQ(e.Source(), "KivClient.KivItem (KivClient)");
    EXPECT_EQ(e.Description(),
              "Could not save item (Object variable or With block variable not set)");
  }
  // The failure comes before the call goes out, so neither the service nor the added event sees
  // the item.
  EXPECT_TRUE(portal.fake->Calls().empty());
  EXPECT_TRUE(itemAdded.empty());
}

TEST_F(ItemSaveTest, AFailedSaveItemLeavesTheItemNewAndKeepsTheUsersPermission) {
  auto item = portal.items->CreateNew("Pump", parent);
  // The fake raises this number, source and text from within SaveItem, and the item wraps them as
  // above.
  portal.fake->On("SaveItem", FakePortalService::Throws(-7, "Portal", "disk full"));
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "KivClient.KivItem (Portal)");
    EXPECT_EQ(e.Description(), "Could not save item (disk full)");
  }
  EXPECT_TRUE(item->IsNew());
  EXPECT_EQ(item->ID(), 0);
  // The access granted by CreateNew must survive the failure, as the item is still new and a later
  // save has to send it.
  EXPECT_EQ(item->Permissions()->Item("alice")->Privilege(), kivAccessFull);
  EXPECT_EQ(parent->FirstChild(), nullptr);
  EXPECT_TRUE(itemAdded.empty());
}

// --- existing items -------------------------------------------------------

TEST_F(ItemSaveTest, UpdateNameOnlySendsOnlyUpdateItem) {
  auto item = SavedItem(20, "Pump");
  // This edit and the permission below are there to be ignored: a save of the name alone must send
  // neither.
  LoadedAttribute(item, 40, "Flow")->Description("changed");
  item->Permissions()->Add("bob", 3);
  portal.fake->On("UpdateItem", [](std::vector<Variant>& args) {
    // The service may correct the name by writing to its argument. Pump! goes out, as the recorded
    // call shows, and the item ends up as Pump 1.
    args[2] = "Pump 1";
    return Variant(true);
  });
  bool nameOnly = true;
  item->Name("Pump!");
  EXPECT_TRUE(item->Save(nameOnly));
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"UpdateItem"}));
  EXPECT_EQ(Only("UpdateItem").args, (std::vector<Variant>{"srv,alice,0,pw", 20, "Pump!", ""}));
  EXPECT_EQ(item->Name(), "Pump 1");
  EXPECT_EQ(itemUpdated, (std::vector<std::int32_t>{20}));
  // The attribute and permission changes have not been sent, so the item must still count as
  // edited despite the successful save.
  EXPECT_TRUE(item->IsEdited());
}

TEST_F(ItemSaveTest, ARefusedUpdateSendsNothingElse) {
  auto item = SavedItem(20, "Pump");
  LoadedAttribute(item, 40, "Flow")->Description("changed");
  // A false answer is a refusal, not an error: Save returns false, raises no updated event and
  // leaves the changed attribute unsent.
  portal.fake->On("UpdateItem", FakePortalService::Returns(false));
  EXPECT_FALSE(item->Save());
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"UpdateItem"}));
  EXPECT_TRUE(itemUpdated.empty());
}

TEST_F(ItemSaveTest, ConfirmedDeletionsAreSentInOrderAndLeaveTheList) {
  auto item = SavedItem(20, "Pump");
  LoadedAttribute(item, 40, "Flow");
  LoadedAttribute(item, 41, "Level");
  // 41 is deleted before 40 so that the order of the Delete calls can be told from ID order and
  // from the order in the collection.
  item->Attributes()->Delete(41);
  item->Attributes()->Delete(40);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  portal.fake->On("DeleteAttribute", FakePortalService::Returns(true));
  EXPECT_TRUE(item->Save());
  const auto deletions = portal.fake->CallsTo("DeleteAttribute");
  ASSERT_EQ(deletions.size(), 2u);
  EXPECT_EQ(deletions[0].args, (std::vector<Variant>{"srv,alice,0,pw", 41}));
  EXPECT_EQ(deletions[1].args, (std::vector<Variant>{"srv,alice,0,pw", 40}));
  // Each pair holds the attribute ID, then the ID of the item it belonged to.
  EXPECT_EQ(attributeDeleted,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{41, 20}, {40, 20}}));
  EXPECT_TRUE(detail::AttributeTestAccess::GetPendingDeletions(*item->Attributes()).empty());
  EXPECT_FALSE(item->IsEdited());
}

// A deletion the service does not confirm stays pending; the save tries
// every deletion once, then stops with false before any attribute is saved,
// and the next save tries again.
TEST_F(ItemSaveTest, AnUnconfirmedDeletionStaysPendingAndTheSaveReportsFailure) {
  auto item = SavedItem(20, "Pump");
  LoadedAttribute(item, 40, "Flow");
  LoadedAttribute(item, 41, "Level");
  // This change gives the save an attribute to send, so the missing SaveAttribute call shows that
  // it stopped after the deletions.
  LoadedAttribute(item, 42, "Temp")->Description("changed");
  item->Attributes()->Delete(40);
  item->Attributes()->Delete(41);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  // Queued answers are used up one per call: the deletion of 40 is refused and the deletion of 41
  // confirmed. The refusal must not keep 41 from being tried.
  portal.fake->Queue("DeleteAttribute", FakePortalService::Returns(false));
  portal.fake->Queue("DeleteAttribute", FakePortalService::Returns(true));

  EXPECT_FALSE(item->Save());
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"UpdateItem", "DeleteAttribute", "DeleteAttribute"}));
  EXPECT_EQ(detail::AttributeTestAccess::GetPendingDeletions(*item->Attributes()),
            (std::vector<std::int32_t>{40}));
  EXPECT_EQ(attributeDeleted, (std::vector<std::pair<std::int32_t, std::int32_t>>{{41, 20}}));
  EXPECT_TRUE(item->IsEdited());

  // Dropping the recorded calls makes the counts below cover the second save alone, which has just
  // 40 left to delete.
  portal.fake->ClearCalls();
  portal.fake->On("DeleteAttribute", FakePortalService::Returns(true));
  portal.fake->On("SaveAttribute", FakePortalService::WritesBack(3, 42, true));
  portal.fake->On("Elements", FakePortalService::Returns(Variant()));
  EXPECT_TRUE(item->Save());
  EXPECT_EQ(portal.fake->CallsTo("DeleteAttribute").size(), 1u);
  EXPECT_EQ(portal.fake->CallsTo("SaveAttribute").size(), 1u);
  EXPECT_FALSE(item->IsEdited());
}

TEST_F(ItemSaveTest, ADeletionOfIDZeroIsNeverSentAndDoesNotStopTheSave) {
  auto item = SavedItem(20, "Pump");
  LoadedAttribute(item, 0, "Odd");
  item->Attributes()->Delete(0);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  EXPECT_TRUE(item->Save());
  EXPECT_TRUE(portal.fake->CallsTo("DeleteAttribute").empty());
  // Zero stays in the list because it is never sent, yet it does not count as an unconfirmed
  // deletion, and Save returns true.
  EXPECT_EQ(detail::AttributeTestAccess::GetPendingDeletions(*item->Attributes()),
            (std::vector<std::int32_t>{0}));
}

TEST_F(ItemSaveTest, AnAttributeSaveReturningFalseStopsTheRest) {
  auto item = SavedItem(20, "Pump");
  for (std::int32_t id : {40, 41, 42}) {
    auto attribute = LoadedAttribute(item, id, "A" + std::to_string(id));
    // With parameters and permissions already in place the attribute has nothing to fetch, so the
    // call list below holds just the calls of the save itself.
    detail::AttributeTestAccess::SetParameters(*attribute, KivParameters::Create());
    detail::AttributeTestAccess::SetPermissions(*attribute, NewPermissions(portal.connection));
    attribute->Description("changed");
  }
  item->Permissions()->Add("bob", 3);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  // Three attributes are edited but two answers are queued: 40 is saved, 41 is refused, and 42
  // must never be tried.
  portal.fake->Queue("SaveAttribute", FakePortalService::WritesBack(3, 40, true));
  portal.fake->Queue("SaveAttribute", FakePortalService::Returns(false));
  EXPECT_FALSE(item->Save());
  // The added permission for bob is missing here too, as the permission stage comes after the
  // attributes.
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"UpdateItem", "SaveAttribute", "SaveAttribute"}));
  EXPECT_FALSE(item->Attributes()->ItemByID(40)->IsEdited());
  EXPECT_TRUE(item->Attributes()->ItemByID(42)->IsEdited());
}

TEST_F(ItemSaveTest, AnAttributeSaveErrorIsWrappedByTheItem) {
  auto item = SavedItem(20, "Pump");
  auto attribute = LoadedAttribute(item, 40, "Flow");
  detail::AttributeTestAccess::SetParameters(*attribute, KivParameters::Create());
  detail::AttributeTestAccess::SetPermissions(*attribute, NewPermissions(portal.connection));
  attribute->Description("changed");
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  portal.fake->On("SaveAttribute", FakePortalService::Throws(-3, "Portal", "locked"));
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    // The error is wrapped twice, by the attribute and then by the item, so the sources nest from
    // the outside in. The number -3 is replaced by the item's own.
    EXPECT_EQ(e.Source(), "KivClient.KivItem (KivClient.KivAttribute (Portal))");
    EXPECT_EQ(e.Description(),
              "Could not save item attributes (Could not save attribute Flow (locked))");
  }
}

TEST_F(ItemSaveTest, PermissionsSendRemovalsThenTheWholeListForAdmins) {
  auto item = SavedItem(20, "Pump");
  auto permissions = item->Permissions();
  // The loaded list holds logins 7 and 9. Login 9 is ops, removed below, and alice is login 5.
  detail::SecurityTestAccess::AddLoaded(*permissions, 7, 3);
  detail::SecurityTestAccess::AddLoaded(*permissions, 9, 1);
  permissions->Remove("ops");
  permissions->Add("alice", kivAccessFull);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  portal.fake->On("SavePermission", FakePortalService::Returns(true));

  EXPECT_TRUE(item->Save());
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"UpdateItem", "DeletePermission", "SavePermission"}));
  // After the connection text come the item ID, the type that marks an item permission, and the
  // login ID whose entry is removed.
  EXPECT_EQ(Only("DeletePermission").args,
            (std::vector<Variant>{"srv,alice,0,pw", 20, kivTypeItemPermission, 9}));
  const auto save = Only("SavePermission");
  EXPECT_EQ(save.args[1], Variant(20));
  // The list is sent whole: the unchanged 7,3 goes along with the new 5,31, and the removed login
  // 9 is absent. The removal goes out first, as a call of its own.
  EXPECT_EQ(Texts(save.args[2]), (std::vector<std::string>{"7,3", "5,31"}));
  EXPECT_FALSE(item->IsEdited());
  // The save does not empty the list of removed logins, unlike the list of pending attribute
  // deletions, from which confirmed entries are taken out.
  EXPECT_EQ(detail::SecurityTestAccess::GetRemovedLogins(*permissions),
            (std::vector<std::string>{"ops"}));
}

TEST_F(ItemSaveTest, PermissionsAreNotSentWithoutAdminRightsOrWhenNeverRead) {
  auto modifier = SavedItem(20, "Pump", kivAccessView | kivAccessModify);
  modifier->Permissions()->Add("bob", 3);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  EXPECT_TRUE(modifier->Save());
  // Save succeeds without admin rights but leaves the added permission unsent, so the item remains
  // edited.
  EXPECT_TRUE(modifier->IsEdited());

  auto unread = SavedItem(21, "Valve");
  // Permissions that were never read are neither sent nor fetched by the save; each of the two
  // saves leaves a single UpdateItem.
  detail::ItemTestAccess::PermissionsLoaded(*unread, false);
  EXPECT_TRUE(unread->Save());
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"UpdateItem", "UpdateItem"}));
}

// --- the failure table ------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* failingMethod;
  // When false, the item loses its connection before Save, and the expected texts are those for a
  // missing connection.
  bool withConnection;
  const char* source;
  const char* description;
};

class ItemSaveFailureTest : public ::testing::TestWithParam<FailureCase>, protected SaveFixture {};

TEST_P(ItemSaveFailureTest, EachStepRaisesItsOwnMessage) {
  const auto& c = GetParam();
  auto item = SavedItem(20, "Pump");
  LoadedAttribute(item, 40, "Flow");
  // The pending deletion and the added permission give each later stage something to send, so the
  // failing method is reached in each case that has a connection.
  item->Attributes()->Delete(40);
  item->Permissions()->Add("bob", 3);
  portal.fake->On("UpdateItem", FakePortalService::Returns(true));
  portal.fake->On("DeleteAttribute", FakePortalService::Returns(true));
  // This has to come after the general answers, because a later script for the same method
  // replaces the earlier one; UpdateItem would otherwise succeed in the Update case.
  portal.fake->On(c.failingMethod, FakePortalService::Throws(-4, "Portal", "boom"));
  // Without a connection the scripted error is never reached, which is why the expected source has
  // no bracketed inner source.
  if (!c.withConnection) detail::ItemTestAccess::SetConnection(*item, nullptr);
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_EQ(e.Description(), c.description);
  }
}

// The wording tells the stages apart: item for the update, item attributes for deletions and item
// permissions for the permission calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemSaveFailureTest,
    ::testing::Values(FailureCase{"Update", "UpdateItem", true, "KivClient.KivItem (Portal)",
                                  "Could not save item (boom)"},
                      FailureCase{"UpdateWithoutConnection", "UpdateItem", false,
                                  "KivClient.KivItem", "Could not save item - No Connection"},
                      FailureCase{"Deletion", "DeleteAttribute", true, "KivClient.KivItem (Portal)",
                                  "Could not save item attributes (boom)"},
                      FailureCase{"Permissions", "SavePermission", true,
                                  "KivClient.KivItem (Portal)",
                                  "Could not save item permissions (boom)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemSaveTest, ANewItemWithoutConnectionSaysNoConnection) {
  auto item = portal.items->CreateNew("Pump", parent);
  detail::ItemTestAccess::SetConnection(*item, nullptr);
  try {
    item->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "KivClient.KivItem");
    // A new item puts the reason in brackets, whereas an existing one appends it after a dash and
    // with a capital C, as the failure table above expects.
    EXPECT_EQ(e.Description(), "Could not save item (No connection)");
  }
}

}  // namespace
}  // namespace kiv::testing
