#include "core/recordset_bulk.hpp"

#include <utility>

#include "core/recordset_impl.hpp"

namespace kiv::detail {

Recordset::Impl& RecordsetAccess::Of(Recordset& table) {
  return *table.impl_;
}

const Recordset::Impl& RecordsetAccess::Of(const Recordset& table) {
  return *table.impl_;
}

namespace {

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
    column = target.fields[i].column->CloneEmpty();
  }
  target.rowCount = std::exchange(source.rowCount, 0);
  source.where = Recordset::Impl::Where::kEof;
  source.position = 0;
  source.chunk = {};
}

}  // namespace kiv::detail
