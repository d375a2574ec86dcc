/*
 * Checks the two ways an item gets its attributes, properties and permissions. In the first,
 * tables covering many owners are handed to the loader, which deals their rows out by an owner
 * column and makes no exchange. In the second, the item asks the service through "Elements" when a
 * part is first read, and a loaded flag for each part stops further exchanges. The two ways differ
 * in how they convert values, so both are checked against similar rows. The scripted service
 * records its calls, and the tests count them to prove what was loaded and when.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "model/elements/attribute_loader.hpp"
#include "support/fake_connection.hpp"

namespace kiv::testing {
namespace {

// Every column is text, numbers included, so the loader has to convert each ID, type and flag
// itself.
const std::vector<Column> kAttributeColumns = {
    {"ID", adVarChar},           {"Name", adVarChar},        {"DataTypeID", adVarChar},
    {"DataFormatID", adVarChar}, {"AttributeID", adVarChar}, {"Description", adVarChar},
    {"IconID", adVarChar},       {"Source", adVarChar},      {"AccessFlag", adVarChar}};

// One complete row, one without an ID, and one where all but the ID is null or, for the format
// "x", not a number. The second must be dropped and the third must still build an attribute with
// default values.
RecordsetPtr AttributeRows() {
  return MakeTable(kAttributeColumns,
                   {{"40", "Flow", "6", "4", "3", "Flow rate", "7", "OPC", "11"},
                    {Variant::Null(), "Broken", "6", "4", "3", "", "7", "", "1"},
                    {"41", Variant::Null(), Variant::Null(), "x", Variant::Null(), Variant::Null(),
                     Variant::Null(), Variant::Null(), Variant::Null()}});
}

// Item 12 belongs to a fake connection whose service answers only what a test scripts.
class LoaderTest : public ::testing::Test {
 protected:
  FakeConnection portal;
  KivItemPtr item = portal.Item(12, "Pump");
};

TEST_F(LoaderTest, BuildItemAttributesFillsEachAttributeFromTheSharedTables) {
  // Of the five rows owned by 40 only "Start" and "Span" survive: "span" repeats a name in another
  // case, one row has no name and one has no type. The row owned by 41 must not reach attribute
  // 40, even though it is also called "Start".
  auto parameters = MakeTable({{"ItemAttributeID", adInteger},
                               {"Name", adVarChar},
                               {"DataTypeID", adVarChar},
                               {"Index", adVarChar},
                               {"Value", adVariant}},
                              {{40, "Start", "13", "1", "=Now()"},
                               {41, "Start", "13", "1", "other attribute"},
                               {40, "Span", "8", "-1", 15},
                               {40, "span", "8", "2", "duplicate"},
                               {40, Variant::Null(), "8", "3", "no name"},
                               {40, "Gap", Variant::Null(), "4", "no type"}});
  // The owner column has a different name in each table: ItemAttributeID for parameters,
  // AttributeID for properties and ElementID for permissions.
  auto properties =
      MakeTable({{"AttributeID", adInteger}, {"Name", adVarChar}, {"Value", adVariant}},
                {{40, "Scale", 2.5}, {40, "Unit", Variant::Null()}, {41, "Unit", "bar"}});
  auto permissions = MakeTable({{"ElementID", adInteger}, {"ID", adVarChar}, {"Flags", adVarChar}},
                               {{40, "7", "3"}, {40, "5", Variant::Null()}, {41, "5", "31"}});

  EXPECT_TRUE(detail::AttributeLoader::BuildItemAttributes(item, AttributeRows(), parameters,
                                                           properties, permissions));
  const auto attributes = detail::ItemTestAccess::RawAttributes(*item);
  ASSERT_EQ(attributes->Count(), 2);  // the row without an ID builds nothing

  const auto flow = attributes->ItemByIndex(1);
  EXPECT_EQ(flow->ID(), 40);
  EXPECT_EQ(flow->Name(), "Flow");
  EXPECT_EQ(flow->DataType(), kivTypeDouble);
  EXPECT_EQ(flow->DataFormat(), kivFormatTimeSeries);
  // The attribute's own ID comes from "ID", while the "AttributeID" column gives the base
  // attribute, here "3".
  EXPECT_EQ(flow->BaseAttributeID(), 3);
  EXPECT_EQ(flow->Description(), "Flow rate");
  EXPECT_EQ(flow->Icon(), 7);
  EXPECT_EQ(detail::AttributeTestAccess::GetSource(*flow), "OPC");
  EXPECT_EQ(flow->AccessType(), 11);
  EXPECT_EQ(flow->Path(), "\\Pump");
  EXPECT_EQ(flow->ParentItem(), item);
  // Filling in names, values and parameters must not count as a change by the user, so a freshly
  // built attribute is neither edited nor new.
  EXPECT_FALSE(flow->IsEdited());
  EXPECT_FALSE(flow->IsNew());

  const auto own = flow->Parameters();
  ASSERT_EQ(own->Count(), 2);
  EXPECT_EQ(own->Item("Start")->Value(), Variant("=Now()"));
  EXPECT_EQ(own->Item("Span")->Index(), -1);
  // Values from the shared tables end up as text whatever their type: 15 becomes "15", 2.5 becomes
  // "2.5", and null becomes empty text.
  EXPECT_EQ(own->Item("Span")->Value(), Variant("15"));
  EXPECT_EQ(flow->Properties()->Item("Scale")->Value(), Variant("2.5"));
  EXPECT_EQ(flow->Properties()->Item("Unit")->Value(), Variant(""));
  EXPECT_EQ(flow->Permissions()->Count(), 1);  // an empty "Flags" does not convert
  EXPECT_EQ(flow->Permissions()->Item("bob")->Privilege(), 3);

  // The sparse row shows the defaults: a null name reads as empty text, the format "x" as unknown,
  // and null access as denied. Its parts still come from the rows owned by 41, where the flags
  // "31" equal full access.
  const auto bare = attributes->ItemByIndex(2);
  EXPECT_EQ(bare->ID(), 41);
  EXPECT_EQ(bare->Name(), "");
  EXPECT_EQ(bare->DataFormat(), kivFormatUnknown);
  EXPECT_EQ(bare->AccessType(), kivAccessDenied);
  EXPECT_EQ(bare->Parameters()->Item("Start")->Value(), Variant("other attribute"));
  EXPECT_EQ(bare->Permissions()->Item("alice")->Privilege(), kivAccessFull);
  EXPECT_FALSE(bare->IsEdited());

  // Reading parameters, properties and permissions above caused no exchange, so the build must
  // have marked these parts as loaded.
  EXPECT_TRUE(portal.fake->Calls().empty());
}

// A null table means that there are no rows, not that they are still to be fetched: the parts are
// empty and reading them asks the service nothing.
TEST_F(LoaderTest, BuildItemAttributesWithoutPartTablesLoadsNothingLater) {
  EXPECT_TRUE(detail::AttributeLoader::BuildItemAttributes(item, AttributeRows(), nullptr, nullptr,
                                                           nullptr));
  const auto flow = detail::ItemTestAccess::RawAttributes(*item)->ItemByIndex(1);
  EXPECT_EQ(flow->Parameters()->Count(), 0);
  EXPECT_EQ(flow->Properties()->Count(), 0);
  EXPECT_EQ(flow->Permissions()->Count(), 0);
  EXPECT_TRUE(portal.fake->Calls().empty());
}

// Without "ItemAttributeID" the rows cannot be assigned to an owner, so they are left out instead
// of being given to every attribute.
TEST_F(LoaderTest, APartTableWithoutItsOwnerColumnGivesNoRowsToAnyAttribute) {
  auto parameters = MakeTable(
      {{"Name", adVarChar}, {"DataTypeID", adVarChar}, {"Index", adVarChar}, {"Value", adVarChar}},
      {{"Start", "13", "1", "x"}});
  detail::AttributeLoader::BuildItemAttributes(item, AttributeRows(), parameters, nullptr, nullptr);
  EXPECT_EQ(detail::ItemTestAccess::RawAttributes(*item)->ItemByIndex(1)->Parameters()->Count(), 0);
}

// Three inputs are refused with false instead of an error: no item, a closed rowset, and an item
// that has no connection.
TEST_F(LoaderTest, BuildItemAttributesRefusesMissingInputs) {
  auto closed = AttributeRows();
  closed->Close();
  EXPECT_FALSE(detail::AttributeLoader::BuildItemAttributes(nullptr, AttributeRows(), nullptr,
                                                            nullptr, nullptr));
  EXPECT_FALSE(
      detail::AttributeLoader::BuildItemAttributes(item, closed, nullptr, nullptr, nullptr));
  auto orphan = KivItem::Create();
  EXPECT_FALSE(detail::AttributeLoader::BuildItemAttributes(orphan, AttributeRows(), nullptr,
                                                            nullptr, nullptr));
}

TEST_F(LoaderTest, TheItemsOwnAttributeLoadReadsOneElementsTable) {
  portal.fake->Queue("Elements", FakePortalService::Returns(Variant(AttributeRows())));
  const auto attributes = item->Attributes();
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"Elements"}));
  // The arguments are the connection text, the kind of element and the item's ID. Kind 1 asks for
  // attributes; the tests below use 4 for properties and 7 for permissions.
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 1, 12}));
  ASSERT_EQ(attributes->Count(), 2);
  const auto flow = attributes->ItemByIndex(1);
  EXPECT_EQ(detail::AttributeTestAccess::GetSource(*flow), "");  // not read by this load
  EXPECT_EQ(flow->Icon(), 7);
  EXPECT_FALSE(flow->IsEdited());
  EXPECT_TRUE(detail::ItemTestAccess::AttributesLoaded(*item));
  // The second read is answered from the loaded collection, so the call count stays at one.
  item->Attributes();
  EXPECT_EQ(portal.fake->Calls().size(), 1u);
}

TEST_F(LoaderTest, ItemAttributesWithElementInformationLoadParametersAtOnce) {
  portal.connection->LoadElementInfoOnInstance(true);
  auto parameters = MakeTable(
      {{"Name", adVarChar}, {"DataTypeID", adVarChar}, {"Value", adVarChar}, {"Index", adVarChar}},
      {{"Start", "13", "x", "1"}});
  // The queued answer serves the first call, for the attributes, and the standing one serves the
  // calls after it. Two attributes are built and each loads its parameters, which makes three
  // exchanges in all.
  portal.fake->Queue("Elements", FakePortalService::Returns(Variant(AttributeRows())));
  portal.fake->On("Elements", FakePortalService::Returns(Variant(parameters)));
  ASSERT_TRUE(detail::ItemTestAccess::FetchAttributes(*item));
  const auto flow = detail::ItemTestAccess::RawAttributes(*item)->ItemByIndex(1);
  EXPECT_EQ(portal.fake->Methods(), (std::vector<std::string>{"Elements", "Elements", "Elements"}));
  EXPECT_EQ(flow->Parameters()->Item("Start")->Value(), Variant("x"));
  EXPECT_FALSE(flow->IsEdited());
  // Reading the parameters added no fourth call, as they had already come with the attributes.
  EXPECT_EQ(portal.fake->Calls().size(), 3u);
}

TEST_F(LoaderTest, ItemPropertiesFromASharedSetBecomeText) {
  // The set also holds a row of item 13, which must be skipped, so two properties remain for item
  // 12.
  auto table = MakeTable({{"ItemID", adInteger}, {"Name", adVarChar}, {"Value", adVariant}},
                         {{12, "Scale", 2.5}, {13, "Other", "x"}, {12, "Unit", Variant::Null()}});
  detail::ItemTestAccess::Loading(*item, true);
  detail::AttributeLoader::LoadItemPropertiesFromSet(table, item);
  detail::ItemTestAccess::Loading(*item, false);
  EXPECT_TRUE(detail::ItemTestAccess::PropertiesLoaded(*item));
  const auto properties = item->Properties();
  ASSERT_EQ(properties->Count(), 2);
  EXPECT_EQ(properties->Item("Scale")->Value(), Variant("2.5"));
  EXPECT_EQ(properties->Item("Unit")->Value(), Variant(""));
  EXPECT_TRUE(portal.fake->Calls().empty());
}

TEST_F(LoaderTest, ItemPropertiesLoadOnFirstUseWithTheirType) {
  portal.fake->Queue(
      "Elements", FakePortalService::Returns(Variant(
                      MakeTable({{"Name", adVarChar}, {"Value", adVariant}}, {{"Scale", 2.5}}))));
  // Here the number keeps its type, whereas the same 2.5 from a shared set turns into the text
  // "2.5".
  EXPECT_EQ(item->Properties()->Item("Scale")->Value(), Variant(2.5));
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 4, 12}));
  item->Properties();
  EXPECT_EQ(portal.fake->Calls().size(), 1u);
}

// Without a connection only the attributes raise, with the reason appended to the usual text;
// properties and permissions just come back empty.
TEST_F(LoaderTest, ItemPartsWithoutConnectionRaiseWithTheAppendedText) {
  auto orphan = KivItem::Create();
  try {
    orphan->Attributes();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadAttribs);
    EXPECT_EQ(e.Source(), "KivClient.KivItem");
    EXPECT_EQ(e.Description(), "Could not load item attributes - No connection");
  }
  EXPECT_EQ(orphan->Properties()->Count(), 0);
  EXPECT_EQ(orphan->Permissions()->Count(), 0);
}

// With a connection, a failed exchange leaves each part unloaded without an
// error and the next access asks again; without a service object only the
// properties raise.
TEST_F(LoaderTest, FailedItemPartLoadsWithAConnectionAreSilentAndRetried) {
  portal.fake->On("Elements", FakePortalService::Throws(5, "Svc", "down"));
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(item->Attributes()->Count(), 0);
    EXPECT_EQ(item->Properties()->Count(), 0);
    EXPECT_EQ(item->Permissions()->Count(), 0);
  }
  // Three parts in two passes make six calls, which shows that a failed load does not set the
  // loaded flag.
  EXPECT_EQ(portal.fake->CallsTo("Elements").size(), 6u);

  detail::ConnectionTestAccess::SetServerObject(*portal.connection, nullptr);
  EXPECT_EQ(item->Attributes()->Count(), 0);
  EXPECT_EQ(item->Permissions()->Count(), 0);
  try {
    item->Properties();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadProps);
    // A search limited to position 0 succeeds only when the description starts with this text, so
    // whatever is appended to it may vary.
    EXPECT_EQ(e.Description().rfind("Could not load item properties", 0), 0u) << e.Description();
  }
}

TEST_F(LoaderTest, ItemCollectionsCanBeReplacedButNotRemoved) {
  // With the flags set first, the getters return the collections as they are and do not ask the
  // service, for which nothing is scripted here.
  detail::ItemTestAccess::AttributesLoaded(*item, true);
  detail::ItemTestAccess::PermissionsLoaded(*item, true);
  const auto before = item->Attributes();
  item->Attributes(nullptr);
  item->Permissions(nullptr);
  EXPECT_EQ(item->Attributes(), before);
  EXPECT_TRUE(item->Permissions());
  EXPECT_FALSE(item->IsEdited());
  const auto other = portal.Item(13, "Other");
  detail::ItemTestAccess::AttributesLoaded(*other, true);
  // A collection that is not null is taken over by pointer, so both items then share the same one.
  item->Attributes(other->Attributes());
  EXPECT_EQ(item->Attributes(), other->Attributes());
}

TEST_F(LoaderTest, ItemPermissionsLoadOnFirstUse) {
  portal.fake->Queue("Elements", FakePortalService::Returns(
                                     Variant(MakeTable({{"ID", adVarChar}, {"Flags", adVarChar}},
                                                       {{"7", "3"}, {"5", Variant::Null()}}))));
  const auto permissions = item->Permissions();
  EXPECT_EQ(portal.fake->Calls()[0].args, (std::vector<Variant>{"srv,alice,0,pw", 7, 12}));
  ASSERT_EQ(permissions->Count(), 2);
  // A null "Flags" counts as denied here and the row is kept, whereas the build from shared tables
  // drops such a row.
  EXPECT_EQ(permissions->Item("alice")->Privilege(), kivAccessDenied);
  EXPECT_TRUE(detail::ItemTestAccess::PermissionsLoaded(*item));
  EXPECT_FALSE(item->IsEdited());
}

}  // namespace
}  // namespace kiv::testing
