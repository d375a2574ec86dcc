/*
 * Gives direct access to a table's columns, past the cursor and its one Variant per cell. Callers
 * first ask CanChangeInPlace or CanMoveRows, since the functions that change or move values do not
 * check again. ColumnFill builds an empty table column by column and keeps rowCount at 0 until
 * Finish has compared the column lengths. If Finish is not reached, its destructor empties the
 * columns.
 */
#include "core/recordset_bulk.hpp"

#include <utility>

#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv::detail {

Recordset::Impl& RecordsetAccess::Of(Recordset& table) {
  return *table.impl_;
}

const Recordset::Impl& RecordsetAccess::Of(const Recordset& table) {
  return *table.impl_;
}

namespace {

// The column is changeable even through a const table, because constness does not pass through the
// owning pointer. An index out of range throws std::out_of_range from at(), not a recordset error.
Column& ColumnOf(const Recordset& table, std::int32_t field) {
  return *RecordsetAccess::Of(table).fields.at(static_cast<std::size_t>(field)).column;
}

}  // namespace

bool CanChangeInPlace(const Recordset& table) {
  const auto& impl = RecordsetAccess::Of(table);
  return impl.IsOpen() && !impl.hasView && impl.editMode == adEditNone;
}

std::span<double> StoredDoubles(Recordset& table, std::int32_t field) {
  return ColumnOf(table, field).Doubles();
}

std::span<Date> StoredDates(Recordset& table, std::int32_t field) {
  return ColumnOf(table, field).Dates();
}

const std::vector<bool>& StoredNulls(const Recordset& table, std::int32_t field) {
  return ColumnOf(table, field).Nulls();
}

void EndInPlaceWalk(Recordset& table, bool changed) {
  auto& impl = RecordsetAccess::Of(table);
  // Set by hand because no cursor moved during the walk.
  impl.where = Recordset::Impl::Where::kEof;
  impl.position = 0;
  // A value read in pieces starts again, as after any change of a value.
  if (changed) impl.chunk = {};
}

bool CanMoveRows(const Recordset& from, const Recordset& to) {
  const auto& source = RecordsetAccess::Of(from);
  const auto& target = RecordsetAccess::Of(to);
  if (!CanChangeInPlace(from) || !CanChangeInPlace(to) || target.rowCount != 0 ||
      source.fields.size() != target.fields.size()) {
    return false;
  }
  for (std::size_t i = 0; i < source.fields.size(); ++i) {
    const auto& a = source.fields[i];
    const auto& b = target.fields[i];
    // Equal type and size mean that both columns store values alike and with the same limit, so
    // whole columns can change owner. Field names are not compared.
    if (a.type != b.type || a.definedSize != b.definedSize) return false;
  }
  return true;
}

void MoveRows(Recordset& from, Recordset& to) {
  auto& source = RecordsetAccess::Of(from);
  auto& target = RecordsetAccess::Of(to);
  for (std::size_t i = 0; i < source.fields.size(); ++i) {
    auto& column = source.fields[i].column;
    target.fields[i].column = std::move(column);
    // The source field needs a column of its own again; an empty clone keeps its type and size
    // limit for later rows.
    column = target.fields[i].column->CloneEmpty();
  }
  target.rowCount = std::exchange(source.rowCount, 0);
  source.where = Recordset::Impl::Where::kEof;
  source.position = 0;
  // A value being read in pieces belonged to a row that has left this table.
  source.chunk = {};
}

// --- column-wise filling ---------------------------------------------------

ColumnFill::ColumnFill(Recordset& table, std::size_t rows)
    : impl_(RecordsetAccess::Of(table)), rows_(rows) {
  if (impl_.rowCount > 0) RaiseRecordsetError(kRsInvalidArgument);
  // An edit in progress is settled before columns are filled behind the cursor's back.
  impl_.SaveEdit();
}

ColumnFill::~ColumnFill() {
  if (finished_) return;
  for (auto& f : impl_.fields) f.column->Clear();
}

Column& ColumnFill::Filling(std::int32_t field) {
  auto& column = *impl_.fields[static_cast<std::size_t>(impl_.RequireField(field))].column;
  const auto size = column.Size();
  // Guards the announced count: with 3 rows announced, a fourth Append to the same field raises.
  if (size >= rows_) RaiseRecordsetError(kRsInvalidArgument);
  if (size == 0) column.Reserve(rows_);
  return column;
}

void ColumnFill::Append(std::int32_t field, const Variant& value) {
  Filling(field).Append(value);
}

Column& ColumnFill::Beginning(std::int32_t field) {
  auto& column = *impl_.fields[static_cast<std::size_t>(impl_.RequireField(field))].column;
  if (column.Size() > 0) RaiseRecordsetError(kRsInvalidArgument);
  return column;
}

std::span<double> ColumnFill::Doubles(std::int32_t field) {
  // For a column of another type this yields an empty span and leaves the column at size 0, so
  // Append can still fill it.
  return Beginning(field).ResizeDoubles(rows_);
}

std::span<Date> ColumnFill::Dates(std::int32_t field) {
  return Beginning(field).ResizeDates(rows_);
}

void ColumnFill::SetNull(std::int32_t field, std::size_t row) {
  auto& column = *impl_.fields[static_cast<std::size_t>(impl_.RequireField(field))].column;
  // Works only on cells that exist, so the column has to be resized or appended to first.
  if (row >= column.Size()) RaiseRecordsetError(kRsInvalidArgument);
  column.MarkNull(row);
}

void ColumnFill::Finish() {
  for (const auto& f : impl_.fields) {
    // Checked for every column before rowCount changes, since rowCount is the length the readers
    // rely on.
    if (f.column->Size() != rows_) RaiseRecordsetError(kRsInvalidArgument);
  }
  impl_.rowCount = rows_;
  if (impl_.hasView) {
    // With a filter or sort in force, each row has to be offered to the view, in stored order.
    for (std::size_t row = 0; row < rows_; ++row) impl_.ShowNewRow(row, false);
  }
  finished_ = true;
}

}  // namespace kiv::detail
