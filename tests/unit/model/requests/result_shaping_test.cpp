/*
 * Runs the table shaping of the request model on small hand-made tables. Series with UTC times are
 * hung on requests and joined by MergeTimeSeries on their times, or a single table goes through
 * RenameColumns, ShapeRequestData or ShapeCombinedData, which may swap the caller's pointer for a
 * new table. The fixture's requests collection is shared between Add and the calls under test, so
 * the order of Add decides the order of columns. Where times are compared after merging or
 * renaming, they are expected in local time, and a result of false does not mean that the table
 * was left untouched.
 */
#include "model/requests/result_shaping.hpp"

#include <gtest/gtest.h>

#include "unit/model/requests/request_harness.hpp"

namespace kiv::testing {
namespace {

using detail::MergeTimeSeries;
using detail::RenameColumns;

// The zone is Central European time: in January local = UTC + 1 hour.
class ResultShaping : public ::testing::Test, protected RequestHarness {
 protected:
  const Date t1000 = At(2024, 1, 15, 10, 0, 0);
  const Date t1005 = At(2024, 1, 15, 10, 5, 0);
  const Date t1010 = At(2024, 1, 15, 10, 10, 0);
  // Raises only the hour, without a carry of its own, which is enough for the fixture's times:
  // 10:05 UTC becomes 11:05.
  static Date Local(Date utc) {
    const auto p = utc.Parts();
    return Date::FromParts(p.year, p.month, p.day, p.hour + 1, p.minute, p.second);
  }
};

// One display setting with the column names expected on two paths: a combined table renamed as a
// whole, and separate series merged into one. The paths differ for IDs, where the merge puts "ID"
// before the number, and in the name of the time column.
struct NamingCase {
  AttribDspAsConstants displayAs;
  std::vector<std::string> combined;
  std::vector<std::string> merged;
};

class ColumnNaming : public ResultShaping, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(ColumnNaming, FollowsAttributeDisplayAs) {
  requests->AttributeDisplayAs(GetParam().displayAs);
  const auto flow = Add(1234, kivFormatTimeSeries, "Flow");
  const auto level = Add(1235, kivFormatTimeSeries, "Level");
  // The value columns belong to the requests by position, so Value1 takes its name from Flow and
  // Value2 from Level. The first column stays "Time".
  requests->Data(MakeTable({{"Time", adDate, 8}, {"Value1", adDouble, 8}, {"Value2", adDouble, 8}},
                           {{t1000, 1.0, 2.0}}));
  ASSERT_TRUE(detail::ShapeCombinedData(*requests));
  EXPECT_EQ(ColumnNames(*requests->Data()), GetParam().combined);

  flow->Data(SeriesTable({{t1000, 1.0}}));
  level->Data(SeriesTable({{t1005, 2.0}}));
  EXPECT_EQ(ColumnNames(*MergeTimeSeries(*requests)), GetParam().merged);
}

// The last case casts 9 into the enum and expects the same names as AttributeID.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnNaming,
    ::testing::Values(
        NamingCase{AttributeName, {"Time", "Flow", "Level"}, {"DateTime", "Flow", "Level"}},
        NamingCase{AttributeID, {"Time", "1234", "1235"}, {"DateTime", "ID1234", "ID1235"}},
        NamingCase{static_cast<AttribDspAsConstants>(9),
                   {"Time", "1234", "1235"},
                   {"DateTime", "ID1234", "ID1235"}}));

TEST_F(ResultShaping, MergeGivesOneRowPerTimeWithEmptyCellsWhereASeriesHasNone) {
  Add(1, kivFormatTimeSeries, "A")->Data(SeriesTable({{t1000, 1.0}, {t1005, 2.0}}));
  // These rows are out of time order and hold 10:05 three times, as Null, 20 and 21. The merged
  // cell is expected to be 20: Null does not claim the cell, and the first real value is not
  // overwritten by a later one.
  Add(2, kivFormatTimeSeries, "B")
      ->Data(SeriesTable({{t1010, 30.0}, {t1005, Variant::Null()}, {t1005, 20.0}, {t1005, 21.0}}));
  const auto merged = MergeTimeSeries(*requests);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->AbsolutePosition(), 1);
  EXPECT_EQ(ColumnValues(*merged, "DateTime"),
            (std::vector<Variant>{Local(t1000), Local(t1005), Local(t1010)}));
  EXPECT_EQ(ColumnValues(*merged, "A"), (std::vector<Variant>{1.0, 2.0, Variant::Null()}));
  EXPECT_EQ(ColumnValues(*merged, "B"), (std::vector<Variant>{Variant::Null(), 20.0, 30.0}));
  const auto dateTime = merged->Fields(0);
  EXPECT_EQ(dateTime.Type(), adDate);
  EXPECT_EQ(dateTime.DefinedSize(), 8);
  EXPECT_EQ(dateTime.Attributes(), adFldIsNullable);
  EXPECT_EQ(merged->Fields(1).Type(), adDouble);
}

// Request 2 has a name but is given no data, so it keeps a text column full of Null. Request 3 has
// neither name nor data and gets no column at all. C must still receive its own 3.0, which would
// fail if values were placed by counting only the requests with data.
TEST_F(ResultShaping, ARequestWithoutDataKeepsItsColumnEmptyAndShiftsNothing) {
  Add(1, kivFormatTimeSeries, "A")->Data(SeriesTable({{t1000, 1.0}}));
  Add(2, kivFormatTimeSeries, "Missing");
  Add(3, kivFormatTimeSeries, "")->Data(nullptr);
  Add(4, kivFormatTimeSeries, "C")->Data(SeriesTable({{t1000, 3.0}}));
  const auto merged = MergeTimeSeries(*requests);
  EXPECT_EQ(ColumnNames(*merged), (std::vector<std::string>{"DateTime", "A", "Missing", "C"}));
  EXPECT_EQ(merged->Fields(2).Type(), adVarChar);
  EXPECT_EQ(merged->Fields(2).DefinedSize(), 32);
  EXPECT_EQ(ColumnValues(*merged, "Missing"), (std::vector<Variant>{Variant::Null()}));
  EXPECT_EQ(ColumnValues(*merged, "C"), (std::vector<Variant>{3.0}));
}

// The number added to a clashing name is the column's index with DateTime as 0. The second series
// would repeat "Value" and becomes Value2; the third asks for "DateTime", which the time column
// holds, and becomes Value3.
TEST_F(ResultShaping, NamesThatClashFallBackToTheirPosition) {
  Add(1, kivFormatTimeSeries)->Data(SeriesTable({{t1000, 1.0}}));
  Add(2, kivFormatTimeSeries)->Data(SeriesTable({{t1000, 2.0}}));
  Add(3, kivFormatTimeSeries, "DateTime")->Data(SeriesTable({{t1005, 3.0}}));
  const auto merged = MergeTimeSeries(*requests);
  EXPECT_EQ(ColumnNames(*merged),
            (std::vector<std::string>{"DateTime", "Value", "Value2", "Value3"}));
  // Only the third series has 10:05, so the second row is Null for Value2 and the first row is
  // Null for Value3.
  EXPECT_EQ(ColumnValues(*merged, "Value2"), (std::vector<Variant>{2.0, Variant::Null()}));
  EXPECT_EQ(ColumnValues(*merged, "Value3"), (std::vector<Variant>{Variant::Null(), 3.0}));
}

TEST_F(ResultShaping, MergeOfNoRowsHasColumnsOnly) {
  Add(1, kivFormatTimeSeries, "A")->Data(SeriesTable({}));
  const auto merged = MergeTimeSeries(*requests);
  EXPECT_EQ(ColumnNames(*merged), (std::vector<std::string>{"DateTime", "A"}));
  EXPECT_EQ(merged->RecordCount(), 0);
  // With no requests there is no table, whereas a request with zero rows still gives one with
  // columns. Callers have to test the pointer before they use it.
  EXPECT_FALSE(MergeTimeSeries(*KivDataRequests::Create()));
}

TEST_F(ResultShaping, RenamingRebuildsOnlyWhenANameChanges) {
  RecordsetPtr same = SeriesTable({{t1000, 1.0}}, "Flow");
  const auto original = same;
  // An empty name means that the column keeps the one it has. Here no name changes, so the same
  // object stays behind the pointer, yet its times are still turned into local time and its cursor
  // ends past the last row.
  EXPECT_TRUE(RenameColumns(same, {"", "Flow"}));
  EXPECT_EQ(same, original);
  EXPECT_TRUE(same->IsEOF());
  EXPECT_EQ(ColumnValues(*same, "DateTime"), (std::vector<Variant>{Local(t1000)}));

  RecordsetPtr renamed = SeriesTable({{t1000, 1.0}});
  const auto before = renamed;
  EXPECT_TRUE(RenameColumns(renamed, {"", "Flow"}));
  // A changed name puts a new table behind the caller's pointer, so other holders of the old
  // pointer do not see the new name.
  EXPECT_NE(renamed, before);
  EXPECT_EQ(ColumnNames(*renamed), (std::vector<std::string>{"DateTime", "Flow"}));
  EXPECT_TRUE(renamed->IsEOF());
  EXPECT_EQ(ColumnValues(*renamed, "Flow"), (std::vector<Variant>{1.0}));
}

// A table nobody else holds gives its rows to the renamed one; one held
// elsewhere is copied and left as it was. Both renamed tables are the same.
TEST_F(ResultShaping, ATableHeldNowhereElseGivesItsRowsToTheRenamedOne) {
  // In doubles 0.1 + 0.2 is 0.30000000000000004, while the check of Flow below compares that cell
  // with 0.3, so the two have to come out equal there.
  const std::vector<std::pair<Date, Variant>> rows = {
      {t1000, 1.5}, {t1005, Variant::Null()}, {t1010, 0.1 + 0.2}};
  RecordsetPtr alone = SeriesTable(rows);
  RecordsetPtr shared = SeriesTable(rows);
  // This second pointer is what makes the table a shared one. Without it both tables would take
  // the same path and the copy would go untested.
  const auto elsewhere = shared;
  EXPECT_TRUE(RenameColumns(alone, {"", "Flow"}));
  EXPECT_TRUE(RenameColumns(shared, {"", "Flow"}));
  EXPECT_EQ(elsewhere->StoredRowCount(), 3u);
  EXPECT_EQ(ColumnNames(*elsewhere), (std::vector<std::string>{"DateTime", "Value"}));
  // The held table keeps its UTC times as well as its names and rows, so the conversion must work
  // on the copy.
  EXPECT_EQ(ColumnValues(*elsewhere, "DateTime"), (std::vector<Variant>{t1000, t1005, t1010}));
  for (const auto& table : {alone, shared}) {
    EXPECT_EQ(ColumnNames(*table), (std::vector<std::string>{"DateTime", "Flow"}));
    EXPECT_EQ(table->Fields(1).Attributes() & adFldIsNullable, adFldIsNullable);
    EXPECT_EQ(table->LockType(), adLockOptimistic);
    EXPECT_TRUE(table->IsEOF());
    EXPECT_EQ(table->RecordCount(), 3);
  }
  EXPECT_EQ(ColumnValues(*alone, "DateTime"), ColumnValues(*shared, "DateTime"));
  EXPECT_EQ(ColumnValues(*alone, "Flow"), (std::vector<Variant>{1.5, Variant::Null(), 0.3}));
  EXPECT_EQ(ColumnValues(*shared, "Flow"), ColumnValues(*alone, "Flow"));

  // A filtered table hands on only the rows it shows.
  RecordsetPtr filtered = SeriesTable(rows);
  // Leaves one of the three rows visible. The other two must not reappear in the renamed table.
  filtered->Filter("Value=1.5");
  EXPECT_TRUE(RenameColumns(filtered, {"", "Flow"}));
  EXPECT_EQ(ColumnValues(*filtered, "Flow"), (std::vector<Variant>{1.5}));
}

// The names already match, which for an updatable table means that the object is kept, so here the
// lock type alone brings about the replacement. The cursor is put on the last row first to show
// that copying starts from the first row and not from the cursor.
TEST_F(ResultShaping, AReadOnlyTableIsReplacedByAnUpdatableCopy) {
  RecordsetPtr table = SeriesTable({{t1000, 1.0}, {t1005, 2.0}}, "Flow");
  table->LockType(adLockReadOnly);
  table->MoveLast();
  const auto original = table;
  EXPECT_TRUE(RenameColumns(table, {"", "Flow"}));
  EXPECT_NE(table, original);
  EXPECT_EQ(table->LockType(), adLockOptimistic);
  EXPECT_EQ(table->CursorType(), adOpenDynamic);
  EXPECT_EQ(ColumnValues(*table, "DateTime"), (std::vector<Variant>{Local(t1000), Local(t1005)}));
}

// There is no value column to name, so the answer is false, but the time is converted all the
// same.
TEST_F(ResultShaping, ATableWithOneColumnIsOnlyConverted) {
  const auto request = Add(1, kivFormatTimeSeries, "Flow");
  request->Data(MakeTable({{"DateTime", adDate, 8}}, {{t1000}}));
  EXPECT_FALSE(detail::ShapeRequestData(*request, AttributeName));
  EXPECT_EQ(ColumnNames(*request->Data()), (std::vector<std::string>{"DateTime"}));
  EXPECT_EQ(ColumnValues(*request->Data(), "DateTime"), (std::vector<Variant>{Local(t1000)}));
}

TEST_F(ResultShaping, ANameAlreadyTakenNeverMovesValuesToAnotherColumn) {
  RecordsetPtr table = MakeTable(
      {{"DateTime", adDate, 8}, {"A", adDouble, 8}, {"B", adDouble, 8}, {"C", adDouble, 8}},
      {{t1000, 1.0, 2.0, 3.0}});
  // The second "X" is already taken, so column B keeps its name. The name after it must still go
  // to the fourth column: Y holds 3.0, not the 2.0 of B.
  EXPECT_TRUE(RenameColumns(table, {"", "X", "X", "Y"}));
  EXPECT_EQ(ColumnNames(*table), (std::vector<std::string>{"DateTime", "X", "B", "Y"}));
  EXPECT_EQ(ColumnValues(*table, "B"), (std::vector<Variant>{2.0}));
  EXPECT_EQ(ColumnValues(*table, "Y"), (std::vector<Variant>{3.0}));
}

TEST_F(ResultShaping, TablesThatCannotBeNamed) {
  RecordsetPtr none;
  EXPECT_FALSE(RenameColumns(none, {"", "A"}));
  RecordsetPtr table = SeriesTable({{t1000, 1.0}});
  // An empty list of names gives false and leaves the names alone, but the times are converted, so
  // a caller must not convert them again after a false.
  EXPECT_FALSE(RenameColumns(table, {}));
  EXPECT_EQ(ColumnNames(*table), (std::vector<std::string>{"DateTime", "Value"}));
  EXPECT_EQ(ColumnValues(*table, "DateTime"), (std::vector<Variant>{Local(t1000)}));
}

}  // namespace
}  // namespace kiv::testing
