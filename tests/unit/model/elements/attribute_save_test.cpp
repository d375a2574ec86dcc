/*
 * Checks KivAttribute::Save against a fake portal: the calls it makes, the arguments of
 * SaveAttribute, and the state and events afterwards. Save first deletes removed permissions and
 * loads lists not yet read, then sends the attribute. The portal answers by writing into the
 * argument vector, and only a true answer makes the attribute take those values over, lose its
 * edited mark and raise an event. The last group runs new and saved attributes through each kind
 * of answer.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/raised_error.hpp"
#include "unit/model/elements/save_fixture.hpp"

namespace kiv::testing {
namespace {

// Positions of the SaveAttribute arguments.
enum : std::size_t { kParams, kPerms, kConn, kAttrId, kParent, kBase, kIconArg, kNameArg, kDesc };

// Stands for a portal that returns the ID through the argument list besides its answer. Everything
// is captured by value because the handler runs after this function has returned.
FakePortalService::Handler SaveAttributeAnswer(Variant result, std::int32_t id) {
  return [=](std::vector<Variant>& args) {
    args[kAttrId] = id;
    return result;
  };
}

class AttributeSaveTest : public ::testing::Test, protected SaveFixture {
 protected:
  KivItemPtr item = SavedItem(20, "Pump");
  // Needs item, so it must stay declared after it: members are initialized in the order of their
  // declaration.
  std::shared_ptr<KivAttribute> attribute = LoadedAttribute(item, 40, "Flow");

  void SetUp() override {
    auto parameters = KivParameters::Create();
    // "End" goes in before "Start" although its number is higher. The entries sent keep the list
    // order, "2,15" and then "1,a,b", which would show any sorting by number.
    detail::ParameterTestAccess::AddLoaded(*parameters, "End", kivTypeLong, 2, "15");
    // The comma in the value is sent unescaped, so only the first comma of "1,a,b" separates
    // number and value.
    detail::ParameterTestAccess::AddLoaded(*parameters, "Start", kivTypeString, 1, "a,b");
    detail::AttributeTestAccess::SetParameters(*attribute, parameters);
    auto permissions = NewPermissions(portal.connection);
    detail::SecurityTestAccess::AddLoaded(*permissions, 7, kivAccessView);
    detail::SecurityTestAccess::AddLoaded(*permissions, 9, 3);
    detail::AttributeTestAccess::SetPermissions(*attribute, permissions);
    detail::AttributeTestAccess::SetProperties(*attribute,
                                               detail::ParameterTestAccess::NewProperties());
    attribute->BaseAttributeID(3);
    detail::AttributeTestAccess::SetIcon(*attribute, 6);
    attribute->Description("Flow rate");
    // The assignments above count as edits. Without clearing them, the IsEdited checks in the
    // tests would prove nothing.
    detail::AttributeTestAccess::ClearChangeFlags(*attribute, false);
  }
};

TEST_F(AttributeSaveTest, SendsTheAttributeWithItsListsAndTakesTheWrittenBackFields) {
  portal.fake->On("SaveAttribute", [](std::vector<Variant>& args) {
    args[kAttrId] = 40;
    args[kNameArg] = "Flow (m3/h)";
    args[kIconArg] = 8;
    return Variant(true);
  });
  // Only a parameter changes here, so the attribute must count edits in its lists as its own.
  attribute->Parameters()->Item("End")->Value("16");
  EXPECT_TRUE(attribute->IsEdited());
  EXPECT_TRUE(attribute->Save());

  // The recorded call holds what was sent, not what the handler wrote: the name is still "Flow"
  // and the icon 6, while the attribute ends with "Flow (m3/h)" and 8.
  const auto call = Only("SaveAttribute");
  ASSERT_EQ(call.args.size(), 9u);
  EXPECT_EQ(Texts(call.args[kParams]), (std::vector<std::string>{"2,16", "1,a,b"}));
  EXPECT_EQ(Texts(call.args[kPerms]), (std::vector<std::string>{"7,1", "9,3"}));
  EXPECT_EQ(call.args[kConn], Variant("srv,alice,0,pw"));
  EXPECT_EQ(call.args[kAttrId], Variant(40));
  EXPECT_EQ(call.args[kParent], Variant(20));
  EXPECT_EQ(call.args[kBase], Variant(3));
  EXPECT_EQ(call.args[kIconArg], Variant(6));
  EXPECT_EQ(call.args[kNameArg], Variant("Flow"));
  EXPECT_EQ(call.args[kDesc], Variant("Flow rate"));
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"SaveAttribute"}));

  EXPECT_EQ(attribute->Name(), "Flow (m3/h)");
  EXPECT_EQ(attribute->Icon(), 8);
  EXPECT_FALSE(attribute->IsEdited());
  // Events are recorded as attribute ID and item ID.
  EXPECT_EQ(attributeUpdated, (std::vector<std::pair<std::int32_t, std::int32_t>>{{40, 20}}));
  EXPECT_TRUE(attributeAdded.empty());
}

TEST_F(AttributeSaveTest, ANewAttributeSendsIDZeroAndTakesTheServersID) {
  const auto created = item->Attributes()->CreateNew(attribute, item, "Flow 2");
  portal.fake->On("SaveAttribute", SaveAttributeAnswer(true, 77));
  // A removal pending on a new attribute must not lead to DeletePermission, so the call list below
  // holds SaveAttribute alone.
  detail::SecurityTestAccess::GetRemovedLogins(*created->Permissions()).push_back("bob");

  EXPECT_TRUE(created->Save());
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"SaveAttribute"}));
  const auto call = Only("SaveAttribute");
  // Until it is saved, a copy still answers with the ID of its source, 40. Sending that would
  // address the source attribute, so a new one sends 0 and names the source as its base.
  EXPECT_EQ(call.args[kAttrId], Variant(0));
  EXPECT_EQ(call.args[kBase], Variant(40));
  EXPECT_EQ(Texts(call.args[kParams]), (std::vector<std::string>{"2,15", "1,a,b"}));
  // The first two entries are copied from the source; "5,1" is added by CreateNew.
  EXPECT_EQ(Texts(call.args[kPerms]), (std::vector<std::string>{"7,1", "9,3", "5,1"}));
  EXPECT_EQ(created->ID(), 77);
  EXPECT_FALSE(created->IsNew());
  EXPECT_FALSE(created->IsEdited());
  EXPECT_EQ(attributeAdded, (std::vector<std::pair<std::int32_t, std::int32_t>>{{77, 20}}));
}

TEST_F(AttributeSaveTest, PartsNeverReadAreLoadedFirstAndEmptyListsAreOneEmptyEntry) {
  // Neither list is set on this attribute, so Save has to fetch both, parameters first and then
  // permissions. Skipping this would send lists that were never read as if they were empty.
  auto fresh = LoadedAttribute(item, 41, "Level");
  portal.fake->On("Elements", FakePortalService::Returns(Variant()));
  portal.fake->On("SaveAttribute", SaveAttributeAnswer(true, 41));
  EXPECT_TRUE(fresh->Save());
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"Elements", "Elements", "SaveAttribute"}));
  EXPECT_EQ(portal.fake->Calls()[0].args[1], Variant(kivTypeParameter));
  EXPECT_EQ(portal.fake->Calls()[1].args[1], Variant(kivTypeAttributePermission));
  const auto call = Only("SaveAttribute");
  // An empty list travels as an array with one empty text, not as an array without elements.
  EXPECT_EQ(Texts(call.args[kParams]), (std::vector<std::string>{""}));
  EXPECT_EQ(Texts(call.args[kPerms]), (std::vector<std::string>{""}));
}

TEST_F(AttributeSaveTest, AValueWithoutTextLeavesItsEntryEmpty) {
  // A record set has no text form. Its entry becomes empty but keeps its place, and the save goes
  // on without an error.
  attribute->Parameters()->Item("End")->Value(Variant(Recordset::Create()));
  portal.fake->On("SaveAttribute", SaveAttributeAnswer(true, 40));
  attribute->Save();
  EXPECT_EQ(Texts(Only("SaveAttribute").args[kParams]), (std::vector<std::string>{"", "1,a,b"}));
}

TEST_F(AttributeSaveTest, RemovedPermissionsAreDeletedFirstOnEverySave) {
  // The login is found regardless of case: "BOB" removes the entry with the login ID 7, which is
  // the last argument of the deletion.
  attribute->Permissions()->Remove("BOB");
  portal.fake->On("SaveAttribute", SaveAttributeAnswer(true, 40));
  EXPECT_TRUE(attribute->Save());
  // A successful save does not empty the list of removed logins, so the second one sends the same
  // deletion again.
  EXPECT_TRUE(attribute->Save());
  EXPECT_EQ(portal.fake->Methods(),
            (std::vector<std::string>{"DeletePermission", "SaveAttribute", "DeletePermission",
                                      "SaveAttribute"}));
  const auto deletions = portal.fake->CallsTo("DeletePermission");
  const std::vector<Variant> expected{"srv,alice,0,pw", 40, kivTypeAttributePermission, 7};
  EXPECT_EQ(deletions[0].args, expected);
  EXPECT_EQ(deletions[1].args, expected);
  EXPECT_EQ(Texts(portal.fake->CallsTo("SaveAttribute")[0].args[kPerms]),
            (std::vector<std::string>{"9,3"}));
}

TEST_F(AttributeSaveTest, ARemovedLoginTheLoginsDoNotKnowFailsBeforeTheSave) {
  attribute->Permissions()->Remove("bob");
  // The unknown login comes after bob. The deletion for bob has already gone out when the lookup
  // fails, and it is not taken back; only SaveAttribute is never reached.
  detail::SecurityTestAccess::GetRemovedLogins(*attribute->Permissions()).push_back("ghost");
  try {
    attribute->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    EXPECT_EQ(e.Source(), "KivClient.KivAttribute (KivClient)");
    EXPECT_EQ(e.Description(),
              "Could not save attribute Flow (Object variable or With block variable not set)");
  }
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"DeletePermission"}));
}

TEST_F(AttributeSaveTest, AFailedExchangeRaisesComposedAndChangesNothing) {
  portal.fake->On("SaveAttribute", FakePortalService::Throws(-9, "Portal", "refused"));
  attribute->Description("changed");
  try {
    attribute->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    // The portal's number -9 is replaced, while its source and description live on in brackets.
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    EXPECT_EQ(e.Source(), "KivClient.KivAttribute (Portal)");
    EXPECT_EQ(e.Description(), "Could not save attribute Flow (refused)");
  }
  EXPECT_TRUE(attribute->IsEdited());
  EXPECT_TRUE(attributeUpdated.empty());
}

TEST_F(AttributeSaveTest, WithoutConnectionTheErrorSaysNoConnection) {
  auto orphan = detail::AttributeTestAccess::NewAttribute();
  orphan->Name("Lone");
  try {
    orphan->Save();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    // There is no inner source to name here, so nothing follows in brackets.
    EXPECT_EQ(e.Source(), "KivClient.KivAttribute");
    EXPECT_EQ(e.Description(), "Could not save attribute Lone (No connection)");
  }
}

TEST_F(AttributeSaveTest, AFalseAnswerLeavesEverythingAsItWas) {
  const auto created = item->Attributes()->CreateNew(attribute, item);
  // The handler writes 99 even though it refuses. The ID must stay 40, the one taken from the
  // source attribute, because values written back count only with a true answer.
  portal.fake->On("SaveAttribute", SaveAttributeAnswer(false, 99));
  EXPECT_FALSE(created->Save());
  EXPECT_TRUE(created->IsNew());
  EXPECT_EQ(created->ID(), 40);
  EXPECT_TRUE(created->IsEdited());
  // The added permissions keep their mark after a refused save.
  EXPECT_TRUE(detail::SecurityTestAccess::AnyAdded(*created->Permissions()));
  EXPECT_TRUE(attributeAdded.empty());
}

}  // namespace
}  // namespace kiv::testing

namespace kiv::testing {
namespace {

// Before, answer, after.
struct AttributeStateCase {
  const char* name;
  bool isNew;
  const char* answer;  // "true", "false" or "error"
  // Also the result expected from Save when it raises no error.
  bool savedAfter;
};

class AttributeSaveStateTest : public ::testing::TestWithParam<AttributeStateCase>,
                               protected SaveFixture {};

TEST_P(AttributeSaveStateTest, TheAnswerDecidesTheStateAfterTheSave) {
  const auto& c = GetParam();
  auto item = SavedItem(20, "Pump");
  auto attribute = LoadedAttribute(item, 40, "Flow");
  // Lists set in advance spare Save the loading, so the answer to SaveAttribute is all that varies
  // between the cases.
  detail::AttributeTestAccess::SetParameters(*attribute, KivParameters::Create());
  detail::AttributeTestAccess::SetPermissions(*attribute, NewPermissions(portal.connection));
  detail::AttributeTestAccess::SetProperties(*attribute,
                                             detail::ParameterTestAccess::NewProperties());
  if (c.isNew) attribute = item->Attributes()->CreateNew(attribute, item);
  // Makes the attribute edited in every case, so a cleared mark afterwards can only come from the
  // save.
  attribute->Description("changed");
  const std::string answer = c.answer;
  if (answer == "error") {
    portal.fake->On("SaveAttribute", FakePortalService::Throws(-1, "Portal", "refused"));
    EXPECT_EQ(RaisedNumber([&] { attribute->Save(); }), kivErrUnableToSave);
  } else {
    portal.fake->On("SaveAttribute", [answer](std::vector<Variant>& args) {
      // Index 3 is the attribute ID, kAttrId above. It is written for "false" too, to show that a
      // refused save ignores it.
      args[3] = 90;
      return Variant(answer == "true");
    });
    EXPECT_EQ(attribute->Save(), c.savedAfter);
  }
  // NewTrue ends as not new, with ID 90, unedited and one added event {90, 20}. SavedFalse keeps
  // ID 40, stays edited and raises no event.
  EXPECT_EQ(attribute->IsNew(), c.isNew && !c.savedAfter);
  EXPECT_EQ(attribute->ID(), c.savedAfter ? 90 : 40);
  EXPECT_EQ(attribute->IsEdited(), !c.savedAfter);
  const std::vector<std::pair<std::int32_t, std::int32_t>> event{{90, 20}};
  const decltype(event) none;
  // A successful save raises exactly one kind of event, chosen by whether the attribute was new
  // before the save, not after it.
  EXPECT_EQ(attributeAdded, c.savedAfter && c.isNew ? event : none);
  EXPECT_EQ(attributeUpdated, c.savedAfter && !c.isNew ? event : none);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeSaveStateTest,
                         ::testing::Values(AttributeStateCase{"NewTrue", true, "true", true},
                                           AttributeStateCase{"SavedTrue", false, "true", true},
                                           AttributeStateCase{"NewFalse", true, "false", false},
                                           AttributeStateCase{"SavedFalse", false, "false", false},
                                           AttributeStateCase{"NewError", true, "error", false},
                                           AttributeStateCase{"SavedError", false, "error", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::testing
