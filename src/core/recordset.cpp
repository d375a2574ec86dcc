#include "kiv/recordset.hpp"

#include <utility>

#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv {

using detail::kRsInvalidArgument;
using detail::RaiseRecordsetError;

std::shared_ptr<Recordset> Recordset::Create() {
  return std::make_shared<Recordset>();
}

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
// A copy is a recordset of its own: its rows, view, cursor and edit are
// copied, and nothing done to one shows in the other.
Recordset::Recordset(const Recordset& other)
    : Object(other), impl_(std::make_unique<Impl>(*other.impl_)) {}

Recordset& Recordset::operator=(const Recordset& other) {
  // The copy is complete before the old state is released, so a failed copy leaves this table as
  // it was.
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}

void Recordset::AppendField(std::string name, std::int32_t type, std::int32_t definedSize,
                            std::int32_t attributes) {
  impl_->RequireClosed();
  // Fields are defined before any row: every column holds one value per row.
  // Names are matched as FindField matches them, so two names that only differ
  // in case cannot both be fields.
  if (name.empty() || impl_->FindField(name) >= 0 || impl_->rowCount > 0) {
    RaiseRecordsetError(kRsInvalidArgument);
  }
  // Made before the field list is touched, so an unknown type raises with the list unchanged.
  auto column = detail::MakeColumn(type, definedSize);
  impl_->fields.push_back({std::move(name), type, definedSize, attributes, std::move(column), {}});
}

void Recordset::Open() {
  impl_->RequireClosed();
  impl_->state = adStateOpen;
  impl_->ToFirst();
}

// Closing drops the rows, the view and the edit but keeps the fields, so the
// recordset can be filled and opened again with the same shape.
void Recordset::Close() {
  impl_->RequireOpen();
  // Only the values go. The fields and their column types stay, so the table can be opened again
  // with the same layout.
  for (auto& f : impl_->fields) f.column->Clear();
  impl_->rowCount = 0;
  impl_->state = adStateClosed;
  impl_->filterText.clear();
  impl_->sortText.clear();
  impl_->filter = {};
  impl_->sort.clear();
  impl_->hasView = false;
  impl_->view.clear();
  impl_->where = Impl::Where::kBof;
  impl_->position = 0;
  impl_->editMode = adEditNone;
  impl_->backedUp.clear();
  impl_->chunk = {};
}

std::int32_t Recordset::State() const {
  return impl_->state;
}
// Sets the flag alone: unlike Open and Close, it moves no cursor and clears no rows.
void Recordset::SetState(std::int32_t state) {
  impl_->state = state;
}

std::int32_t Recordset::CursorLocation() const {
  return impl_->cursorLocation;
}
void Recordset::CursorLocation(std::int32_t value) {
  impl_->cursorLocation = value;
}
std::int32_t Recordset::CursorType() const {
  return impl_->cursorType;
}
void Recordset::CursorType(std::int32_t value) {
  impl_->cursorType = value;
}
std::int32_t Recordset::LockType() const {
  return impl_->lockType;
}
void Recordset::LockType(std::int32_t value) {
  impl_->lockType = value;
}

std::int32_t Recordset::FieldCount() const {
  return static_cast<std::int32_t>(impl_->fields.size());
}
Field Recordset::Fields(std::int32_t index) {
  return Field(this, impl_->RequireField(index));
}
Field Recordset::Fields(std::string_view name) {
  return Field(this, impl_->RequireField(name));
}
std::int32_t Recordset::FindField(std::string_view name) const {
  return impl_->FindField(name);
}

// The Stored members read rows in stored order, ignoring the filter, the sort
// and the cursor, for code that takes a whole table at once.
std::size_t Recordset::StoredRowCount() const {
  return impl_->rowCount;
}

Variant Recordset::StoredValue(std::size_t row, std::int32_t field) const {
  const auto index = impl_->RequireField(field);
  if (row >= impl_->rowCount) RaiseRecordsetError(kRsInvalidArgument);
  return impl_->fields[static_cast<std::size_t>(index)].column->Get(row);
}

// The span views the column's own storage, so appending rows or closing the table can invalidate
// it.
std::span<const double> Recordset::StoredDoubles(std::int32_t field) const {
  return impl_->fields[static_cast<std::size_t>(impl_->RequireField(field))].column->Doubles();
}

std::span<const Date> Recordset::StoredDates(std::int32_t field) const {
  return impl_->fields[static_cast<std::size_t>(impl_->RequireField(field))].column->Dates();
}

bool Recordset::StoredIsNull(std::size_t row, std::int32_t field) const {
  const auto index = impl_->RequireField(field);
  if (row >= impl_->rowCount) RaiseRecordsetError(kRsInvalidArgument);
  return impl_->fields[static_cast<std::size_t>(index)].column->IsNull(row);
}

// Values go to the fields in order, and fields beyond the end of values become Null: two values
// for three fields leave the third Null. More values than fields are refused before anything
// changes.
void Recordset::AppendRow(const std::vector<Variant>& values) {
  auto& impl = *impl_;
  if (values.size() > impl.fields.size()) RaiseRecordsetError(kRsInvalidArgument);
  // A pending edit is settled first, so that the new row is stored after it.
  impl.SaveEdit();
  // All columns grow or none: a value a column refuses takes back the ones
  // already appended, so the columns never differ in length.
  std::size_t done = 0;
  try {
    for (; done < impl.fields.size(); ++done) {
      impl.fields[done].column->Append(done < values.size() ? values[done] : Variant::Null());
    }
  } catch (...) {
    while (done > 0) impl.fields[--done].column->PopBack();
    throw;
  }
  ++impl.rowCount;
  impl.ShowNewRow(impl.rowCount - 1, false);
}

void Recordset::Reserve(std::size_t rows) {
  for (auto& f : impl_->fields) f.column->Reserve(rows);
}

}  // namespace kiv
