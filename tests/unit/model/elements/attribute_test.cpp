/*
 * Drives one KivAttribute against a scripted portal service and checks both what it returns and
 * which calls it makes. Parameters, properties and permissions are read on first access through
 * "Elements" requests that differ in a kind number and carry the attribute ID. Tests script the
 * service's answers before touching a part, then compare the recorded calls to tell a cached part
 * from a reloaded one. The same cases pin down which changes make IsEdited true, and which
 * failures are swallowed, which are raised.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "model/elements/attribute_loader.hpp"
#include "support/fake_connection.hpp"
#include "support/raised_error.hpp"

namespace kiv::testing {
namespace {

// Each row must give its cells in this column order. Only Value is a variant column, which lets a
// row deliver a number such as 15 there while the other cells are text or Null.
RecordsetPtr ParameterRows(const std::vector<std::vector<Variant>>& rows) {
  return MakeTable(
      {{"Name", adVarChar}, {"DataTypeID", adVarChar}, {"Value", adVariant}, {"Index", adVarChar}},
      rows);
}

// Members are initialised in the order declared: the item comes from portal and the attribute from
// the item, so that order must stay.
class AttributeTest : public ::testing::Test {
 protected:
  FakeConnection portal;
  KivItemPtr item = portal.Item(12, "Pump");
  std::shared_ptr<KivAttribute> attribute = LoadedAttribute(item, 40, "Flow");
};

TEST_F(AttributeTest, DescriptionMarksEditedOnlyWhenTheTextDiffers) {
  // The loaded attribute has an empty description, so assigning the empty text is no change.
  attribute->Description("");
  EXPECT_FALSE(attribute->IsEdited());
  // These three setters store their value without touching the edited state.
  attribute->Name("Other");
  attribute->BaseAttributeID(3);
  attribute->PreferredName("alias");
  EXPECT_FALSE(attribute->IsEdited());
  attribute->Description("flow");
  // The flag set by "flow" must be cleared first, or the last check would pass whatever the
  // comparison did. "flow" and "FLOW" then count as different, so the comparison respects case.
  detail::AttributeTestAccess::ClearChangeFlags(*attribute, false);
  attribute->Description("FLOW");
  EXPECT_TRUE(attribute->IsEdited());
}

TEST_F(AttributeTest, ANewIconMarksEdited) {
  // Icon 0 equals the initial icon and is no change; 4 differs from it.
  detail::AttributeTestAccess::SetIcon(*attribute, 0);
  EXPECT_FALSE(attribute->IsEdited());
  detail::AttributeTestAccess::SetIcon(*attribute, 4);
  EXPECT_TRUE(attribute->IsEdited());
}

TEST_F(AttributeTest, ParametersLoadOnceIntoANewCollection) {
  // Five rows give four parameters: "START" matches "Start" when case is ignored, so it is skipped
  // and the first row wins. The other rows supply Null cells, a numeric value and an index that
  // cannot be converted.
  portal.fake->Queue("Elements", FakePortalService::Returns(Variant(
                                     ParameterRows({{"Start", "13", "2004-01-01", "1"},
                                                    {"End", Variant::Null(), 15, Variant::Null()},
                                                    {"START", "8", "dup", "3"},
                                                    {"Span", "8", Variant::Null(), "-1"},
                                                    {Variant::Null(), "8", "x", "4"}}))));
  // Reads the stored pointer without causing a load. The load puts a new collection in its place,
  // so a pointer taken earlier does not receive the loaded parameters.
  const auto before = detail::AttributeTestAccess::RawParameters(*attribute);
  const auto parameters = attribute->Parameters();
  EXPECT_NE(parameters, before);
  EXPECT_EQ(attribute->Parameters(), parameters);
  ASSERT_EQ(portal.fake->Calls().size(), 1u);
  // The arguments are the session text, the kind of part and the attribute ID. Parameters use kind
  // 2; the property and permission tests below expect 3 and 8.
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 2, 40}));

  ASSERT_EQ(parameters->Count(), 4);
  const auto start = parameters->Item("start");
  EXPECT_EQ(start->DataType(), 13);
  EXPECT_EQ(start->Value(), Variant("2004-01-01"));
  EXPECT_EQ(start->Index(), 1);
  const auto end = parameters->Item("End");
  // A Null type leaves the default, and the numeric value 15 arrives as the text "15". Properties
  // behave differently and keep the delivered type.
  EXPECT_EQ(end->DataType(), kivTypeUnknown);
  EXPECT_EQ(end->Value(), Variant("15"));
  // The index text gets a leading "0" before conversion: "1" becomes "01" and gives 1, while Null
  // becomes "0" and gives 0.
  EXPECT_EQ(end->Index(), 0);
  EXPECT_EQ(parameters->Item("Span")->Index(), 0);          // "0-1" is no number
  EXPECT_EQ(parameters->Item("Span")->Value(), Variant());  // "" equals the initial Empty
  EXPECT_EQ(parameters->Item(4)->Name(), "");               // a Null name is the empty text
  EXPECT_FALSE(attribute->IsEdited());
}

TEST_F(AttributeTest, WithoutConnectionPartsAreEmptyAndEveryAccessTriesAgain) {
  const auto orphan = detail::AttributeTestAccess::NewAttribute();
  EXPECT_EQ(orphan->Parameters()->Count(), 0);
  EXPECT_EQ(orphan->Properties()->Count(), 0);
  EXPECT_EQ(orphan->Permissions()->Count(), 0);
  // Reading a part without a connection gives an empty collection, but a write has nothing to fall
  // back on and raises.
  EXPECT_EQ(RaisedNumber([&] { orphan->WriteData(1); }), ErrorNumber::kObjectNotSet);
  EXPECT_TRUE(portal.fake->Calls().empty());
}

TEST_F(AttributeTest, MissingParameterColumnsLeaveTheirDefaults) {
  // The answer lacks the DataTypeID and Index columns. Loading must go on with the columns that
  // are present, so the second row still arrives with its value.
  portal.fake->Queue("Elements", FakePortalService::Returns(
                                     Variant(MakeTable({{"Name", adVarChar}, {"Value", adVarChar}},
                                                       {{"Start", "x"}, {"End", "y"}}))));
  const auto parameters = attribute->Parameters();
  ASSERT_EQ(parameters->Count(), 2);
  EXPECT_EQ(parameters->Item("End")->Index(), 0);
  EXPECT_EQ(parameters->Item("End")->DataType(), kivTypeUnknown);
  EXPECT_EQ(parameters->Item("End")->Value(), Variant("y"));
}

TEST_F(AttributeTest, AFailedExchangeReportsNothingAndTheNextAccessTriesAgain) {
  // An error thrown by the service call is swallowed. The empty result is not marked as loaded, so
  // the next access asks again and gets the queued row.
  portal.fake->Queue("Elements", FakePortalService::Throws(-1, "Portal", "down"));
  EXPECT_EQ(attribute->Parameters()->Count(), 0);
  portal.fake->Queue("Elements",
                     FakePortalService::Returns(Variant(ParameterRows({{"P", "8", "v", "1"}}))));
  EXPECT_EQ(attribute->Parameters()->Count(), 1);
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"Elements", "Elements"}));
}

TEST_F(AttributeTest, AConnectionWithoutServiceRaisesTheNotConnectedErrorWrapped) {
  // The attribute keeps its connection, but that connection has no service object. Unlike a failed
  // service call, this state is reported to the caller for parameters and properties.
  detail::ConnectionTestAccess::SetServerObject(*portal.connection, nullptr);
  try {
    attribute->Parameters();
    // FAIL ends the test here, so a missing error cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadParams);
    // Wrapping keeps the inner error visible: its source and its text are appended in parentheses
    // to those of the attribute.
    EXPECT_EQ(e.Source(), "KivClient.KivAttribute (KivClient)");
    EXPECT_EQ(e.Description(),
              "Could not load attribute parameters (A connection with the server cannot been "
              "established)");
  }
  try {
    attribute->Properties();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadProps);
    EXPECT_EQ(e.Description(),
              "Could not load attribute properties (A connection with the server cannot been "
              "established)");
  }
  EXPECT_EQ(attribute->Permissions()->Count(), 0);  // never raises
}

TEST_F(AttributeTest, PropertiesKeepTheirDeliveredType) {
  portal.fake->Queue("Elements",
                     FakePortalService::Returns(Variant(MakeTable(
                         {{"Name", adVarChar}, {"Value", adVariant}},
                         {{"Scale", 2.5}, {"Unit", "bar"}, {"scale", 1}, {Variant::Null(), 3}}))));
  const auto properties = attribute->Properties();
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 3, 40}));
  // Four rows give three properties, because "scale" repeats "Scale" when case is ignored. The row
  // with the Null name is kept under the empty name.
  ASSERT_EQ(properties->Count(), 3);
  EXPECT_EQ(properties->Item("Scale")->Value(), Variant(2.5));
  EXPECT_EQ(properties->Item("")->Value(), Variant(std::int32_t{3}));
  // Changing a property value leaves the attribute unedited, in contrast to a parameter value.
  properties->Item("Unit")->Value("psi");
  EXPECT_FALSE(attribute->IsEdited());
}

TEST_F(AttributeTest, PropertyLoaderModesOtherThanItemOrAttributeDoNothing) {
  // A refused mode returns false before any request is sent.
  EXPECT_FALSE(detail::AttributeLoader::LoadElementProperties(2, attribute));
  EXPECT_FALSE(detail::AttributeLoader::LoadElementProperties(0, attribute));
  EXPECT_TRUE(portal.fake->Calls().empty());
}

TEST_F(AttributeTest, PermissionsUseTheZeroPrefixedConversion) {
  // Flags of Null become "0" and give the entry for 7 no access. "0-3" and "0x" are no numbers, so
  // the rows for 5 and "x" are dropped and two of the four remain.
  auto rows = MakeTable({{"ID", adVarChar}, {"Flags", adVarChar}},
                        {{"7", Variant::Null()}, {"5", "-3"}, {"x", "1"}, {"9", "3"}});
  portal.fake->Queue("Elements", FakePortalService::Returns(Variant(rows)));
  const auto permissions = attribute->Permissions();
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 8, 40}));
  ASSERT_EQ(permissions->Count(), 2);
  EXPECT_EQ(permissions->Item("bob")->Privilege(), kivAccessDenied);
  EXPECT_EQ(permissions->Item("Ops")->Privilege(), 3);
  EXPECT_FALSE(attribute->IsEdited());
  attribute->Permissions();
  EXPECT_EQ(portal.fake->Calls().size(), 1u);
}

TEST_F(AttributeTest, AFailedPermissionLoadIsRetried) {
  // The caller sees no error. Two recorded calls prove that the failed load was not kept as a
  // result.
  portal.fake->Queue("Elements", FakePortalService::Throws(-1, "Portal", "down"));
  attribute->Permissions();
  attribute->Permissions();
  EXPECT_EQ(portal.fake->Calls().size(), 2u);
}

TEST_F(AttributeTest, ChangedPartsMarkTheAttributeEdited) {
  detail::AttributeTestAccess::SetParameters(*attribute, KivParameters::Create());
  auto parameters = attribute->Parameters();
  const auto p = detail::ParameterTestAccess::AddLoaded(*parameters, "P", kivTypeString, 1, "a");
  // Clearing the flags after adding "P" leaves the value change as the only possible cause of the
  // edited state, which the attribute derives from its parts.
  detail::ParameterTestAccess::SetAllEdited(*parameters, false);
  EXPECT_FALSE(attribute->IsEdited());
  p->Value("b");
  EXPECT_TRUE(attribute->IsEdited());

  // A second attribute is needed because the first one is already edited and would hide the effect
  // of the permission.
  auto other = LoadedAttribute(item, 41, "Level");
  detail::AttributeTestAccess::SetPermissions(*other, NewPermissions(portal.connection));
  other->Permissions()->Add("bob", kivAccessDenied);
  EXPECT_TRUE(other->IsEdited());
}

TEST_F(AttributeTest, WriteDataGoesThroughTheConnectionsDataWrite) {
  // Write access alone is not enough: the data format must also be a single value. The first write
  // is refused before the service is called, which is why one CommitData is recorded for two
  // attempts.
  detail::AttributeTestAccess::SetAccessType(*attribute, kivAccessDataWrite);
  portal.fake->On("CommitData", FakePortalService::Returns(""));
  attribute->Name("Flow");
  EXPECT_EQ(RaisedNumber([&] { attribute->WriteData(2.5); }), kivErrDataWriteFailed);
  detail::AttributeTestAccess::SetDataFormat(*attribute, kivFormatSingleValue);
  EXPECT_TRUE(attribute->WriteData(2.5));
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"CommitData"}));
}

TEST_F(AttributeTest, RemovingAPermissionAloneIsNoEdit) {
  detail::AttributeTestAccess::SetPermissions(*attribute, NewPermissions(portal.connection));
  detail::SecurityTestAccess::AddLoaded(*attribute->Permissions(), 7, kivAccessView);
  // User 7 is "bob". The edited state does not count a removed permission, so code that relies on
  // IsEdited alone will not notice the removal.
  attribute->Permissions()->Remove("bob");
  EXPECT_FALSE(attribute->IsEdited());
}

}  // namespace
}  // namespace kiv::testing
