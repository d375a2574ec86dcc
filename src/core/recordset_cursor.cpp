#include <algorithm>
#include <utility>

#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv {

using detail::RaiseRecordsetError;
using Where = Recordset::Impl::Where;

void Recordset::Impl::RequireOpen() const {
  if (!IsOpen()) RaiseRecordsetError(detail::kRsClosed);
}

void Recordset::Impl::RequireClosed() const {
  if (IsOpen()) RaiseRecordsetError(detail::kRsOpen);
}

void Recordset::Impl::RequireCurrentRow() const {
  RequireOpen();
  if (!OnRow()) RaiseRecordsetError(detail::kRsNoCurrentRecord);
}

// Callers index fields with the result and make no range check of their own.
std::int32_t Recordset::Impl::RequireField(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) {
    RaiseRecordsetError(detail::kRsItemNotFound);
  }
  return index;
}

std::int32_t Recordset::Impl::RequireField(std::string_view name) const {
  const auto index = FindField(name);
  if (index < 0) RaiseRecordsetError(detail::kRsItemNotFound);
  return index;
}

// Returns the first match when several names differ only in letter case, and -1 when there is
// none.
std::int32_t Recordset::Impl::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (detail::KeysMatch(fields[i].name, name)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Ends the edit keeping what it wrote: moving the cursor or starting another
// edit commits, as Update does. The backups go with it.
void Recordset::Impl::SaveEdit() {
  editMode = adEditNone;
  backedUp.clear();
}

// An added row goes away and the cursor returns to where AddNew found it; an
// edited row gets back each field's value from before the edit.
void Recordset::Impl::CancelEdit() {
  if (editMode == adEditAdd) {
    // The added row is still the last stored one here, since appending another row ends the edit
    // first.
    RemoveLastRow();
    where = whereBeforeAdd;
    position = positionBeforeAdd;
  } else if (editMode == adEditInProgress) {
    // The cursor is still on the edited row, because moving, filtering or sorting would have ended
    // the edit.
    const auto row = CurrentRow();
    for (const auto field : backedUp) {
      auto& info = fields[static_cast<std::size_t>(field)];
      info.column->SetFrom(row, *info.backup, 0);
    }
  }
  // Comes last because it clears the edit mode and the backup list read above.
  SaveEdit();
}

// With no visible row the cursor goes to kEof, and IsBOF and IsEOF then both report true.
void Recordset::Impl::ToFirst() {
  where = VisibleRows() > 0 ? Where::kRow : Where::kEof;
  position = 0;
}

void Recordset::Impl::SetCurrentValue(std::int32_t field, const Variant& value) {
  RequireCurrentRow();
  auto& info = fields[static_cast<std::size_t>(field)];
  const auto row = CurrentRow();
  // Only a field's first write in an edit is backed up, so a cancel restores
  // the value from before the edit, not the one before the last write. An added
  // row needs none: cancelling removes it.
  const bool needsBackup =
      editMode != adEditAdd && std::find(backedUp.begin(), backedUp.end(), field) == backedUp.end();
  if (needsBackup) {
    if (!info.backup) info.backup = info.column->CloneEmpty();
    info.backup->Clear();
    info.backup->AppendFrom(*info.column, row);
  }
  // May raise, so the edit mode and backup list change only afterwards; a refused value starts no
  // edit.
  info.column->Set(row, value);
  // A new value restarts GetChunk reads of the field from its beginning.
  chunk = {};
  if (editMode == adEditNone) editMode = adEditInProgress;
  if (needsBackup) backedUp.push_back(field);
}

bool Recordset::IsBOF() const {
  impl_->RequireOpen();
  // An empty view is at both ends at once.
  return impl_->VisibleRows() == 0 || impl_->where == Where::kBof;
}

bool Recordset::IsEOF() const {
  impl_->RequireOpen();
  return impl_->VisibleRows() == 0 || impl_->where == Where::kEof;
}

void Recordset::MoveFirst() {
  impl_->RequireOpen();
  impl_->SaveEdit();
  impl_->ToFirst();
}

void Recordset::MoveLast() {
  impl_->RequireOpen();
  impl_->SaveEdit();
  const auto count = impl_->VisibleRows();
  impl_->where = count > 0 ? Where::kRow : Where::kEof;
  // The count is unsigned, so subtracting 1 from an empty view would wrap around.
  impl_->position = count > 0 ? count - 1 : 0;
}

void Recordset::MoveNext() {
  impl_->RequireOpen();
  auto& impl = *impl_;
  const auto count = impl.VisibleRows();
  // Checked before SaveEdit, so a refused move leaves the edit pending.
  if (count == 0 || impl.where == Where::kEof) RaiseRecordsetError(detail::kRsNoCurrentRecord);
  impl.SaveEdit();
  // From before the first row the next is the first; position only counts on a
  // row, so it is 0 at either end.
  const auto next = impl.where == Where::kBof ? 0 : impl.position + 1;
  impl.where = next < count ? Where::kRow : Where::kEof;
  impl.position = next < count ? next : 0;
}

void Recordset::MovePrevious() {
  impl_->RequireOpen();
  auto& impl = *impl_;
  const auto count = impl.VisibleRows();
  if (count == 0 || impl.where == Where::kBof) RaiseRecordsetError(detail::kRsNoCurrentRecord);
  impl.SaveEdit();
  // From past the last row the previous is the last.
  if (impl.where == Where::kEof) {
    impl.where = Where::kRow;
    impl.position = count - 1;
  } else if (impl.position == 0) {
    impl.where = Where::kBof;
  } else {
    --impl.position;
  }
}

std::int64_t Recordset::RecordCount() const {
  impl_->RequireOpen();
  // The flag changes only the reported count; the moves still use the real number of visible rows.
  if (impl_->recordCountUnknown) return kRecordCountUnknown;
  return static_cast<std::int64_t>(impl_->VisibleRows());
}

void Recordset::SetRecordCountUnknown(bool unknown) {
  impl_->recordCountUnknown = unknown;
}

// Counts from 1 within the visible rows; -1 when the cursor is on no row.
std::int64_t Recordset::AbsolutePosition() const {
  impl_->RequireOpen();
  if (!impl_->OnRow()) return -1;
  return static_cast<std::int64_t>(impl_->position) + 1;
}

Variant Recordset::Value(std::int32_t field) const {
  const auto index = static_cast<std::size_t>(impl_->RequireField(field));
  impl_->RequireCurrentRow();
  return impl_->fields[index].column->Get(impl_->CurrentRow());
}

Variant Recordset::Value(std::string_view field) const {
  return Value(impl_->RequireField(field));
}

void Recordset::SetValue(std::int32_t field, const Variant& value) {
  impl_->SetCurrentValue(impl_->RequireField(field), value);
}

void Recordset::SetValue(std::string_view field, const Variant& value) {
  impl_->SetCurrentValue(impl_->RequireField(field), value);
}

void Recordset::AddNew() {
  impl_->RequireOpen();
  auto& impl = *impl_;
  impl.SaveEdit();
  // Taken before the cursor moves, so that CancelEdit can return to it.
  const auto whereBefore = impl.where;
  const auto positionBefore = impl.position;
  // Each column gets a cell, which keeps the column lengths equal to rowCount.
  for (auto& f : impl.fields) f.column->Append(Variant::Null());
  ++impl.rowCount;
  // The new row shows even when the filter would hide it, so the caller can
  // fill it; where the cursor was is kept for CancelUpdate.
  impl.ShowNewRow(impl.rowCount - 1, true);
  impl.where = Where::kRow;
  impl.position = impl.VisibleRows() - 1;
  impl.editMode = adEditAdd;
  impl.chunk = {};
  impl.whereBeforeAdd = whereBefore;
  impl.positionBeforeAdd = positionBefore;
}

void Recordset::Update() {
  impl_->RequireOpen();
  impl_->SaveEdit();
}

void Recordset::CancelUpdate() {
  impl_->RequireOpen();
  impl_->CancelEdit();
}

std::int32_t Recordset::EditMode() const {
  return impl_->editMode;
}

}  // namespace kiv
