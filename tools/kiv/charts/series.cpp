/*
 * Turns a result table into chart series that share its time column. One pass over the rows gives
 * each candidate column a sample for every row with a usable time, with NaN standing for a missing
 * number. Columns left without any number are dropped at the end, which Values decides. The pass
 * moves the table's cursor and leaves it behind the last row.
 */
#include "charts/series.hpp"

#include <cmath>
#include <limits>

#include "kiv/chrono.hpp"
#include "kiv/variant.hpp"

namespace kiv::charts {
namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

bool IsDateField(std::int32_t type) {
  return type == adDate || type == adDBDate || type == adDBTime || type == adDBTimeStamp;
}

std::int32_t TimeColumn(Recordset& table) {
  // A field named DateTime is taken whatever its type; the date types count only when there is
  // none.
  const auto named = table.FindField("DateTime");
  if (named >= 0) return named;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
    if (IsDateField(table.Fields(i).Type())) return i;
  }
  return -1;
}

double SecondsOf(const Date& utc) {
  using namespace std::chrono;
  return duration<double>(ToTimePoint(utc).time_since_epoch()).count();
}

double NumberOf(const Variant& value) {
  if (!value.IsNumber()) return kGap;
  try {
    const double number = CDbl(value);
    // An infinite number becomes a gap too, so a sample's value is either finite or NaN.
    return std::isfinite(number) ? number : kGap;
  } catch (...) {
    return kGap;
  }
}

}  // namespace

std::vector<double> Values(const Series& series) {
  std::vector<double> values;
  for (const auto& sample : series.samples) {
    if (!std::isnan(sample.value)) values.push_back(sample.value);
  }
  return values;
}

std::vector<Series> SeriesOfTable(Recordset& table) {
  if (table.State() != adStateOpen) return {};
  const auto time = TimeColumn(table);
  if (time < 0) return {};
  std::vector<Series> series;
  std::vector<std::int32_t> columns;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
    // The index test is needed because a time column found by name need not have a date type.
    if (i == time || IsDateField(table.Fields(i).Type())) continue;
    columns.push_back(i);
    series.push_back({table.Fields(i).Name(), "", {}});
  }
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
    const auto when = table.Value(time);
    if (!IsDate(when) || when.IsNull() || when.IsEmpty()) continue;
    const double utc = SecondsOf(CDate(when));
    // series[c] is filled from columns[c], so no series may be erased before the last row is read.
    for (std::size_t c = 0; c < columns.size(); ++c) {
      series[c].samples.push_back({utc, NumberOf(table.Value(columns[c]))});
    }
  }
  // A column without a single number (text, flags) is no series.
  std::erase_if(series, [](const Series& one) { return Values(one).empty(); });
  return series;
}

}  // namespace kiv::charts
