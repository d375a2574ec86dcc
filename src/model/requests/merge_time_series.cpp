#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/error.hpp"
#include "model/requests/result_shaping.hpp"

namespace kiv::detail {

namespace {

constexpr std::string_view kDateTimeColumn = "DateTime";

RecordsetPtr NewMergeTable() {
  auto table = Recordset::Create();
  table->AppendField(std::string(kDateTimeColumn), adDate, 8, adFldIsNullable);
  return table;
}

// A column for one request in both tables; false when neither its name nor
// the fallback "Value" & position can be added.
bool AddRequestColumn(Recordset& merged, Recordset& work, const RecordsetPtr& source,
                      const std::string& name, std::size_t position) {
  const std::string fallback = "Value" + std::to_string(position + 1);
  if (source) {
    const Field column = source->Fields(1);
    for (const std::string_view candidate : {std::string_view(name), std::string_view(fallback)}) {
      if (AddColumnLike(merged, column, candidate)) return AddColumnLike(work, column, candidate);
    }
    return false;
  }
  if (name.empty()) return false;
  for (const std::string& candidate : {name, fallback}) {
    try {
      merged.AppendField(candidate, adVarChar, 32, adFldIsNullable);
    } catch (...) {
      continue;
    }
    work.AppendField(candidate, adVarChar, 32, adFldIsNullable);
    return true;
  }
  return false;
}

// Copies every row of source into the work table: its time, and its value
// in the request's column.
void CopyRows(Recordset& source, Recordset& work, std::int32_t column, std::vector<Variant>& row) {
  std::fill(row.begin(), row.end(), Variant::Null());
  const auto at = static_cast<std::size_t>(column);
  for (source.MoveFirst(); !source.IsEOF(); source.MoveNext()) {
    row[0] = source.Value(0);
    row[at] = source.Value(1);
    work.AppendRow(row);
  }
}

// Times are the same when both are Null or both compare equal.
bool SameTime(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return Equals(a, b).value_or(false);
}

bool IsEmptyCell(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return true;
  const auto* text = value.Get<std::string>();
  return text && text->empty();
}

// One row per distinct time of the sorted work table; each cell takes the
// first non-empty value of its column among the rows of that time.
void MergeSortedRows(Recordset& work, Recordset& merged) {
  const auto width = static_cast<std::size_t>(merged.FieldCount());
  std::vector<Variant> current(width, Variant::Null());
  bool started = false;
  work.Sort(kDateTimeColumn);
  for (work.MoveFirst(); !work.IsEOF(); work.MoveNext()) {
    Variant time = work.Value(0);
    if (!started || !SameTime(time, current[0])) {
      if (started) merged.AppendRow(current);
      std::fill(current.begin() + 1, current.end(), Variant::Null());
      current[0] = std::move(time);
      started = true;
    }
    for (std::size_t j = 1; j < width; ++j) {
      if (!IsEmptyCell(current[j])) continue;
      Variant value = work.Value(static_cast<std::int32_t>(j));
      if (!value.IsNull()) current[j] = std::move(value);
    }
  }
  if (started) merged.AppendRow(current);
}

}  // namespace

RecordsetPtr MergeTimeSeries(KivDataRequests& requests) {
  const std::int32_t count = requests.Count();
  if (count < 1) return nullptr;
  auto merged = NewMergeTable();
  auto work = NewMergeTable();
  const auto displayAs = requests.AttributeDisplayAs();

  // The work-table column of each request, -1 for one without a column.
  std::vector<std::int32_t> columns;
  std::vector<RecordsetPtr> sources;
  std::int32_t next = 1;
  for (const auto& request : requests) {
    sources.push_back(request->Data());
    std::int32_t column = -1;
    try {
      const auto name = MergedColumnName(*request, displayAs);
      if (AddRequestColumn(*merged, *work, sources.back(), name, columns.size())) column = next++;
    } catch (...) {
    }
    columns.push_back(column);
  }

  try {
    work->Open();
    std::vector<Variant> row(static_cast<std::size_t>(work->FieldCount()));
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (columns[i] < 0 || !IsRecordsetOpen(sources[i])) continue;
      try {
        CopyRows(*sources[i], *work, columns[i], row);
      } catch (...) {
      }
    }
  } catch (...) {
  }

  try {
    merged->Open();
    MergeSortedRows(*work, *merged);
  } catch (...) {
  }
  LocaliseAndConvert(merged);
  merged->MoveFirst();
  return merged;
}

}  // namespace kiv::detail
