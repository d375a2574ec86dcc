/*
 * Gives a result table new column names by building a second table and carrying the rows over,
 * since the columns are set up before a table is opened. RenameColumns decides whether to rebuild,
 * swaps the caller's pointer to the new table, and otherwise replaces a read-only table with an
 * updatable copy. Decimal points and times are converted last, on whichever table the pointer then
 * holds.
 */
#include <cstddef>

#include "core/recordset_bulk.hpp"
#include "model/requests/result_shaping.hpp"

namespace kiv::detail {

namespace {

// The table with its columns renamed, or an empty pointer when every name
// already matches. target[i] is the new position of column i, -1 when it
// could not be added. A table that nobody else holds (soleOwner) and that
// keeps every column gives its rows to the new one instead of copying them.
RecordsetPtr RebuildWithNames(Recordset& table, const std::vector<std::string>& names,
                              bool soleOwner) {
  auto rebuilt = Recordset::Create();
  const std::int32_t count = table.FieldCount();
  std::vector<std::int32_t> target(static_cast<std::size_t>(count), -1);
  std::int32_t added = 0;
  bool renamed = false;
  for (std::int32_t i = 0; i < count; ++i) {
    const Field column = table.Fields(i);
    const auto at = static_cast<std::size_t>(i);
    const std::string_view name = at < names.size() ? std::string_view(names[at]) : "";
    if (!name.empty() && name != column.Name()) renamed = true;
    // A refused name falls back to the column's own. With columns A, B, C and names "A", "C",
    // column B is added as C; the third column then finds its own name taken, and target becomes
    // 0, 1, -1.
    if (AddColumnLike(*rebuilt, column, name) ||
        (!name.empty() && AddColumnLike(*rebuilt, column, ""))) {
      target[at] = added++;
    }
  }
  if (!renamed) return nullptr;
  rebuilt->Open();
  // When added equals count, target[i] is i for each column, so whole rows can move without
  // rearranging their cells.
  if (soleOwner && added == count && CanMoveRows(table, *rebuilt)) {
    MoveRows(table, *rebuilt);
    rebuilt->MoveFirst();
    return rebuilt;
  }
  rebuilt->Reserve(table.StoredRowCount());
  std::vector<Variant> row(static_cast<std::size_t>(added));
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
    for (std::int32_t i = 0; i < count; ++i) {
      const auto to = target[static_cast<std::size_t>(i)];
      // The row buffer is reused without clearing: each of its slots belongs to one kept column
      // and is overwritten on every pass.
      if (to >= 0) row[static_cast<std::size_t>(to)] = table.Value(i);
    }
    rebuilt->AppendRow(row);
  }
  rebuilt->MoveFirst();
  return rebuilt;
}

}  // namespace

bool AddColumnLike(Recordset& table, const Field& column, std::string_view name) {
  try {
    // In ADO adFldUnspecified is -1, all bits set, so it must become 0 before the nullable flag is
    // combined with it.
    const std::int32_t attributes =
        column.Attributes() == adFldUnspecified ? 0 : column.Attributes();
    table.AppendField(std::string(name.empty() ? std::string_view(column.Name()) : name),
                      column.Type(), column.DefinedSize(), attributes | adFldIsNullable);
    return true;
  } catch (...) {
    return false;
  }
}

RecordsetPtr CopyToUpdatableTable(Recordset& table) {
  try {
    auto copy = Recordset::Create();
    copy->CursorLocation(adUseClient);
    copy->CursorType(adOpenDynamic);
    const std::int32_t count = table.FieldCount();
    for (std::int32_t i = 0; i < count; ++i) {
      const Field column = table.Fields(i);
      copy->AppendField(column.Name(), column.Type(), column.DefinedSize(), adFldUnspecified);
    }
    copy->Open();
    copy->Reserve(table.StoredRowCount());
    std::vector<Variant> row(static_cast<std::size_t>(count));
    for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
      for (std::int32_t i = 0; i < count; ++i) row[static_cast<std::size_t>(i)] = table.Value(i);
      copy->AppendRow(row);
    }
    return copy;
  } catch (...) {
    return nullptr;
  }
}

bool RenameColumns(RecordsetPtr& table, const std::vector<std::string>& names) {
  bool result = false;
  RecordsetPtr rebuilt;
  try {
    if (!names.empty() && table && table->State() == adStateOpen && table->FieldCount() >= 2) {
      // The pointer comes in by reference, so a count of 1 means the caller's is the sole holder;
      // passing it by value would add one.
      rebuilt = RebuildWithNames(*table, names, table.use_count() == 1);
      // Also reached when the names already match and no table was built; the read-only check
      // below then still applies.
      result = true;
    }
  } catch (...) {
    rebuilt = nullptr;
  }
  if (rebuilt) {
    table = rebuilt;
  } else if (table) {
    try {
      if (table->LockType() == adLockReadOnly) {
        if (auto copy = CopyToUpdatableTable(*table)) table = copy;
      }
    } catch (...) {
    }
  }
  LocaliseAndConvert(table);
  return result;
}

}  // namespace kiv::detail
