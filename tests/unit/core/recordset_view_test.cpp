// Filter and Sort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/recordset.hpp"
#include "support/raised_error.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using testing::MakeTable;
using testing::RaisedNumber;

// ID, Name, Amount, When; rows 1..6.
RecordsetPtr Sample() {
  const auto day = [](int d) { return Variant(Date::FromParts(2024, 1, d)); };
  // The rows are built for ties and gaps: Amount is 2.5 in rows 1, 4 and 6, two names occur in two
  // letter cases, and Name, Amount and When hold one Null apiece. Expected orders below depend on
  // this stored order, so a changed row shifts many cases.
  return MakeTable(
      {{"ID", adInteger, 4}, {"Name", adVarChar, 20}, {"Amount", adDouble, 8}, {"When", adDate, 8}},
      {
          {Variant(1), Variant("pump"), Variant(2.5), day(3)},
          {Variant(2), Variant("Valve"), Variant(10.0), day(1)},
          {Variant(3), Variant("PUMP"), Variant::Null(), day(2)},
          {Variant(4), Variant("süd"), Variant(2.5), Variant::Null()},
          {Variant(5), Variant::Null(), Variant(-1.0), day(1)},
          {Variant(6), Variant("Süd"), Variant(2.5), day(2)},
      });
}

// Walks the visible rows with the table's own cursor and leaves it at EOF. Checks on the cursor or
// the current row therefore have to come before this call.
std::vector<std::int32_t> Ids(Recordset& table) {
  std::vector<std::int32_t> ids;
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) ids.push_back(CLng(table.Value("ID")));
  return ids;
}

struct FilterCase {
  std::string criteria;
  std::vector<std::int32_t> ids;
};

class RecordsetFilter : public ::testing::TestWithParam<FilterCase> {};

// A filter hides rows without dropping them: RecordCount follows the matches while StoredRowCount
// stays at 6. IsEOF is read before Ids moves the cursor, so it shows where Filter itself left it.
TEST_P(RecordsetFilter, ShowsTheMatchingRows) {
  auto table = Sample();
  table->Filter(GetParam().criteria);
  EXPECT_EQ(table->Filter(), GetParam().criteria);
  EXPECT_EQ(table->RecordCount(), static_cast<std::int64_t>(GetParam().ids.size()));
  EXPECT_EQ(table->IsEOF(), GetParam().ids.empty());
  EXPECT_EQ(Ids(*table), GetParam().ids);
  EXPECT_EQ(table->StoredRowCount(), 6u);
}

// Number columns compare by value without rounding: 3.0 finds row 3, but 3.5 finds nothing, where
// rounding to 4 would have found row 4. Text ignores letter case, also for Ü, and a doubled quote
// inside quotes stands for one. A value that does not convert, such as abc, matches no row instead
// of raising, and an empty value does not match the Null in row 3.
INSTANTIATE_TEST_SUITE_P(
    Criteria, RecordsetFilter,
    ::testing::Values(FilterCase{"ID=3", {3}}, FilterCase{"  id = 3  ", {3}},
                      FilterCase{"ID=3.0", {3}}, FilterCase{"ID=3.5", {}},
                      FilterCase{"ID='4'", {4}}, FilterCase{"Amount=2.5", {1, 4, 6}},
                      FilterCase{"Amount=1E1", {2}}, FilterCase{"Name=pump", {1, 3}},
                      FilterCase{"Name='SÜD'", {4, 6}}, FilterCase{"Name='it''s'", {}},
                      FilterCase{"ID=99", {}}, FilterCase{"ID=abc", {}}, FilterCase{"Amount=", {}},
                      FilterCase{"When=2024-01-02", {3, 6}}, FilterCase{"", {1, 2, 3, 4, 5, 6}}));

TEST(RecordsetFilter, RefusesBadCriteriaAndKeepsTheOldFilter) {
  auto table = Sample();
  table->Filter("ID=2");
  // In turn: no equals sign, an unknown column, no column name, and a quote that is not closed.
  for (const char* bad : {"ID", "Missing=1", "=1", "Name='open"}) {
    EXPECT_EQ(RaisedNumber([&] { table->Filter(bad); }), 3001) << bad;
  }
  // The criteria are checked before the old filter is given up, so both the text and the visible
  // rows survive a refusal.
  EXPECT_EQ(table->Filter(), "ID=2");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{2}));
}

TEST(RecordsetFilter, RemovingItShowsEveryRowAndMovesFirst) {
  auto table = Sample();
  table->Filter("ID=99");
  EXPECT_TRUE(table->IsBOF());
  EXPECT_TRUE(table->IsEOF());
  // With no visible row the cursor is at BOF and EOF at once. Clearing the filter has to place it
  // on row 1 again, or the Value call below would have no current row.
  table->Filter("");
  EXPECT_EQ(table->RecordCount(), 6);
  EXPECT_EQ(table->Value("ID"), Variant(1));
}

TEST(RecordsetFilter, SavesAnEditAndKeepsRowsAddedLater) {
  auto table = Sample();
  table->SetValue("Name", Variant("pump"));  // row 1 stays a pump
  table->MoveNext();
  table->SetValue("Name", Variant("Pump"));  // row 2 becomes one
  // Row 2 still has an unsaved edit here. Filter stores it before matching; otherwise the row
  // would be tested as Valve and be missing from the result.
  table->Filter("Name=pump");
  EXPECT_EQ(table->EditMode(), adEditNone);
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{1, 2, 3}));
  table->AddNew();  // shown although it does not match
  table->SetValue("ID", Variant(7));
  table->Update();
  // Rows appended under an active filter are matched one by one: 8 stays hidden and 9 shows, while
  // row 7 from AddNew remains visible without a match.
  table->AppendRow({Variant(8), Variant("other")});
  table->AppendRow({Variant(9), Variant("PUMP")});
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{1, 2, 3, 7, 9}));
}

struct SortCase {
  std::string columns;
  std::vector<std::int32_t> ids;
};

class RecordsetSort : public ::testing::TestWithParam<SortCase> {};

// The cursor starts on the last row, so position 1 afterwards proves that Sort moves to the first
// row of the new order.
TEST_P(RecordsetSort, OrdersStablyWithNullsFirst) {
  auto table = Sample();
  table->MoveLast();
  table->Sort(GetParam().columns);
  EXPECT_EQ(table->Sort(), GetParam().columns);
  EXPECT_EQ(table->AbsolutePosition(), 1);
  EXPECT_EQ(Ids(*table), GetParam().ids);
}

// Amount ascending gives Null (3), -1 (5), 2.5 (1, 4, 6), then 10 (2). DESC reverses the keys but
// keeps ties in stored order, so 1, 4, 6 stays as it is and Null goes last. With When DESC as
// second key the tie becomes 1 (3 January), 6 (2 January), 4 (Null).
INSTANTIATE_TEST_SUITE_P(Columns, RecordsetSort,
                         ::testing::Values(SortCase{"Amount", {3, 5, 1, 4, 6, 2}},
                                           SortCase{"Amount DESC", {2, 1, 4, 6, 5, 3}},
                                           SortCase{"amount asc", {3, 5, 1, 4, 6, 2}},
                                           SortCase{"When", {4, 2, 5, 3, 6, 1}},
                                           SortCase{" When  DESC ", {1, 3, 6, 2, 5, 4}},
                                           SortCase{"Name", {5, 1, 3, 4, 6, 2}},
                                           SortCase{"ID DESC", {6, 5, 4, 3, 2, 1}},
                                           SortCase{"Amount, When DESC", {3, 5, 1, 6, 4, 2}},
                                           SortCase{"Name DESC,ID DESC", {2, 6, 4, 3, 1, 5}},
                                           SortCase{"", {1, 2, 3, 4, 5, 6}}));

TEST(RecordsetSort, RefusesUnknownColumns) {
  auto table = Sample();
  EXPECT_EQ(RaisedNumber([&] { table->Sort("Missing"); }), 3001);
  // A lone DESC is taken as a column name, and the trailing comma in the next case leaves an empty
  // one. One bad name refuses the whole list, even after a valid ID.
  EXPECT_EQ(RaisedNumber([&] { table->Sort("DESC"); }), 3001);
  EXPECT_EQ(RaisedNumber([&] { table->Sort("ID,"); }), 3001);
  EXPECT_EQ(RaisedNumber([&] { table->Sort("ID, Missing"); }), 3001);
  EXPECT_EQ(table->Sort(), "");
}

TEST(RecordsetSort, CombinesWithTheFilter) {
  auto table = Sample();
  table->Filter("Amount=2.5");
  table->Sort("When DESC");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{1, 6, 4}));
  // Filter and sort are kept apart: clearing one leaves the other in force. Here the rows come
  // back still ordered by When DESC, and below, clearing the sort keeps the name filter and
  // restores stored order.
  table->Filter("");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{1, 3, 6, 2, 5, 4}));
  table->Filter("Name=süd");
  table->Sort("");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{4, 6}));
}

TEST(RecordsetSort, CancelledAddNewLeavesTheViewAndCursorAsTheyWere) {
  auto table = Sample();
  table->Filter("Amount=2.5");
  table->Sort("ID DESC");
  // The view is 6, 4, 1, so this puts the cursor on ID 4 at position 2, the place CancelUpdate has
  // to return to. The new row is shown as the fourth, after the sorted ones.
  table->MoveNext();
  table->AddNew();
  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(table->AbsolutePosition(), 4);
  table->CancelUpdate();
  EXPECT_EQ(table->AbsolutePosition(), 2);
  EXPECT_EQ(table->Value("ID"), Variant(4));
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{6, 4, 1}));
  EXPECT_EQ(table->StoredRowCount(), 6u);
}

TEST(RecordsetSort, SortsBooleansAndVariants) {
  auto table = MakeTable({{"ID", adInteger, 4}, {"B", adBoolean, 2}, {"V", adVariant, 0}},
                         {{Variant(1), Variant(true), Variant("b")},
                          {Variant(2), Variant(false), Variant(3)},
                          {Variant(3), Variant::Null(), Variant("A")},
                          {Variant(4), Variant(true), Variant()}});
  // False sorts before True, although True converts to the number -1. In the variant column Empty
  // comes first, then the number, then the texts.
  table->Sort("B");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{3, 2, 1, 4}));
  table->Sort("V");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{4, 2, 3, 1}));
}

TEST(RecordsetSort, EditsShowInTheSortedOrderAfterSortingAgain) {
  auto table = Sample();
  table->Sort("ID DESC");
  // Changing a sort key does not move the row at once: MoveNext still goes on to 5. The row
  // reaches its new place when Sort runs again.
  table->SetValue("ID", Variant(0));  // row 6
  table->MoveNext();
  EXPECT_EQ(table->Value("ID"), Variant(5));
  table->Sort("ID");
  EXPECT_EQ(Ids(*table), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace kiv
