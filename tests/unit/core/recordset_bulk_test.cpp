// Column-wise filling: a table filled column by column is the table AppendRow
// builds from the same rows (values, cursor, view); a fill with a column of
// the wrong length, or left unfinished by an error, leaves no rows behind.
#include "core/recordset_bulk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/recordset_errors.hpp"
#include "support/raised_error.hpp"
#include "support/tables.hpp"
#include "support/wire_tables.hpp"

namespace kiv::detail {
namespace {

using testing::ExpectSameTable;
using testing::MakeTable;
using testing::RaisedNumber;

const std::vector<testing::Column> kColumns = {{"When", adDate, 8}, {"Value", adDouble, 8}};

const std::vector<std::vector<Variant>> kRows = {{Variant(Date(45000.5)), Variant(2.5)},
                                                 {Variant::Null(), Variant("")},
                                                 {Variant(Date(45001.0)), Variant(-1)}};

// Fills an open empty table with kRows, one column after the other.
void FillByColumns(Recordset& table) {
  ColumnFill fill(table, kRows.size());
  for (std::int32_t f = 0; f < 2; ++f) {
    for (const auto& row : kRows) fill.Append(f, row[static_cast<std::size_t>(f)]);
  }
  fill.Finish();
}

TEST(ColumnFill, LeavesTheTableAsAppendRowDoes) {
  // Plain, and with a filter and a sort set while the table was empty.
  for (const char* view : {"", "filter", "sort"}) {
    auto byRows = MakeTable(kColumns);
    auto byColumns = MakeTable(kColumns);
    for (auto* table : {byRows.get(), byColumns.get()}) {
      if (std::string_view(view) == "filter") table->Filter("Value=2.5");
      if (std::string_view(view) == "sort") table->Sort("Value DESC");
    }
    for (const auto& row : kRows) byRows->AppendRow(row);
    FillByColumns(*byColumns);
    ExpectSameTable(*byRows, *byColumns);
    EXPECT_EQ(byColumns->RecordCount(), byRows->RecordCount()) << view;
    EXPECT_EQ(byColumns->IsEOF(), byRows->IsEOF()) << view;
    byRows->MoveFirst();
    byColumns->MoveFirst();
    for (; !byRows->IsEOF(); byRows->MoveNext(), byColumns->MoveNext()) {
      ASSERT_FALSE(byColumns->IsEOF()) << view;
      EXPECT_EQ(byColumns->Value(1), byRows->Value(1)) << view;
    }
    EXPECT_TRUE(byColumns->IsEOF()) << view;
  }
}

// Double and date columns are written in place; other columns are not
// given out, and stay empty to be filled by Append.
TEST(ColumnFill, DoubleAndDateColumnsAreWrittenInPlace) {
  const std::vector<testing::Column> columns = {
      {"D", adDouble, 8}, {"T", adDate, 8}, {"S", adSingle, 4}};
  auto byRows = MakeTable(columns);
  for (const auto& row :
       {std::vector<Variant>{Variant(2.5), Variant(Date(45000.25)), Variant(1.0)},
        std::vector<Variant>{Variant::Null(), Variant::Null(), Variant::Null()}}) {
    byRows->AppendRow(row);
  }
  auto inPlace = MakeTable(columns);
  {
    ColumnFill fill(*inPlace, 2);
    auto doubles = fill.Doubles(0);
    ASSERT_EQ(doubles.size(), 2u);
    doubles[0] = 2.5;
    fill.SetNull(0, 1);
    EXPECT_TRUE(fill.Doubles(1).empty());
    auto dates = fill.Dates(1);
    ASSERT_EQ(dates.size(), 2u);
    dates[0] = Date(45000.25);
    fill.SetNull(1, 1);
    EXPECT_EQ(RaisedNumber([&] { fill.Dates(1); }), kRsInvalidArgument);  // begun
    EXPECT_TRUE(fill.Doubles(2).empty());
    EXPECT_TRUE(fill.Dates(2).empty());
    fill.Append(2, Variant(1.0));
    fill.Append(2, Variant::Null());
    fill.Finish();
  }
  ExpectSameTable(*byRows, *inPlace);
}

TEST(ColumnFill, ColumnsOfTheWrongLengthOrAFailureMidwayLeaveNoRows) {
  auto table = MakeTable(kColumns);
  {
    ColumnFill fill(*table, 2);
    fill.Append(0, Variant(Date(1.0)));
    fill.Append(0, Variant(Date(2.0)));
    EXPECT_EQ(RaisedNumber([&] { fill.Append(0, Variant(Date(3.0))); }), kRsInvalidArgument);
    fill.Append(1, Variant(1.0));
    EXPECT_EQ(RaisedNumber([&] { fill.Finish(); }), kRsInvalidArgument);  // one value short
    EXPECT_EQ(RaisedNumber([&] { fill.Append(1, Variant("x")); }), kRsValueDoesNotFit);
    EXPECT_EQ(RaisedNumber([&] { fill.Append(2, Variant(1.0)); }), kRsItemNotFound);
  }
  EXPECT_EQ(table->StoredRowCount(), 0u);
  EXPECT_TRUE(table->IsEOF());
  // The table takes rows again afterwards, and a finished fill is kept.
  FillByColumns(*table);
  EXPECT_EQ(table->StoredRowCount(), kRows.size());
  EXPECT_EQ(table->StoredValue(2, 1), Variant(-1.0));
  EXPECT_EQ(RaisedNumber([&] { ColumnFill again(*table, 1); }), kRsInvalidArgument);
}

}  // namespace
}  // namespace kiv::detail
