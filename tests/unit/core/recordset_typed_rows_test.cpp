// Typed row appends: a table built from dates and doubles is the table
// AppendRow builds from the same values as Variants, for the service's
// column types and for others that convert them; a table of other fields is
// refused before anything changes.
#include "core/recordset_typed_rows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/recordset_errors.hpp"
#include "support/raised_error.hpp"
#include "support/tables.hpp"
#include "support/wire_tables.hpp"

namespace kiv::detail {
namespace {

using testing::MakeTable;

TEST(AppendDateDoubleRow, BuildsTheTableAppendRowBuilds) {
  const std::vector<std::pair<Date, std::optional<double>>> rows = {
      {Date(45000.5), 2.5}, {Date(45000.75), std::nullopt}, {Date(-1.25), -1e30}};
  // The service's own columns, and columns that convert (a Variant column
  // keeps the values as they are).
  for (std::int32_t valueType : {adDouble, adSingle, adVariant}) {
    std::vector<testing::Column> columns = {{"DateTime", adDate, 8}, {"Value", valueType, 8}};
    auto expected = MakeTable(columns);
    auto typed = MakeTable(columns);
    for (const auto& [date, value] : rows) {
      expected->AppendRow({Variant(date), value ? Variant(*value) : Variant::Null()});
      AppendDateDoubleRow(*typed, date, value);
    }
    testing::ExpectSameTable(*expected, *typed);
  }
}

TEST(AppendDateDoubleRow, RefusesATableOfOtherFieldsAndAValueThatDoesNotFit) {
  auto three = MakeTable({{"A", adDate, 8}, {"B", adDouble, 8}, {"C", adDouble, 8}});
  EXPECT_EQ(testing::RaisedNumber([&] { AppendDateDoubleRow(*three, Date(1.0), 1.0); }),
            kRsInvalidArgument);
  auto small = MakeTable({{"When", adDate, 8}, {"Count", adSmallInt, 2}});
  EXPECT_NE(testing::RaisedNumber([&] { AppendDateDoubleRow(*small, Date(1.0), 1e9); }), 0);
  EXPECT_EQ(small->StoredRowCount(), 0U);
  AppendDateDoubleRow(*small, Date(2.0), 7.0);
  ASSERT_EQ(small->StoredRowCount(), 1U);
  EXPECT_EQ(CDbl(small->StoredValue(0, 0)), 2.0);
}

}  // namespace
}  // namespace kiv::detail
