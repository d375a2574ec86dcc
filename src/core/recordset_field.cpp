#include <algorithm>
#include <string>

#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv {

namespace {

// A Field is its recordset and an index, not a copy of the field: it always
// reads and writes the recordset's current row.
const Recordset::Impl::FieldInfo& Info(const Recordset::Impl& impl, std::int32_t index) {
  return impl.fields[static_cast<std::size_t>(impl.RequireField(index))];
}

}  // namespace

const std::string& Field::Name() const {
  return Info(*owner_->impl_, index_).name;
}
std::int32_t Field::Type() const {
  return Info(*owner_->impl_, index_).type;
}
std::int32_t Field::DefinedSize() const {
  return Info(*owner_->impl_, index_).definedSize;
}
std::int32_t Field::Attributes() const {
  return Info(*owner_->impl_, index_).attributes;
}
Variant Field::Value() const {
  return owner_->Value(index_);
}
void Field::Value(const Variant& value) {
  owner_->SetValue(index_, value);
}

std::int64_t Field::ActualSize() const {
  const auto& impl = *owner_->impl_;
  const auto& info = Info(impl, index_);
  // Must precede CurrentRow, which looks up the position without checking that the cursor is on a
  // row.
  impl.RequireCurrentRow();
  return info.column->ActualSize(impl.CurrentRow());
}

Variant Field::GetChunk(std::int64_t count) {
  auto& impl = *owner_->impl_;
  const auto& info = Info(impl, index_);
  impl.RequireCurrentRow();
  if (count < 0) detail::RaiseRecordsetError(detail::kRsInvalidArgument);
  const auto row = impl.CurrentRow();
  auto& chunk = impl.chunk;
  // One read position per recordset: reading another field or row starts that
  // one from its beginning, as does any write (which clears the position).
  if (chunk.row != row || chunk.field != index_) chunk = {row, index_, 0};
  const Variant value = info.column->Get(row);
  const auto wanted = static_cast<std::size_t>(count);
  if (const auto* bytes = value.Get<Bytes>()) {
    // Past the end the read gives Null, which callers take as the end.
    if (chunk.offset >= bytes->size()) return Variant::Null();
    // Limiting the count to what is left keeps the sum from overflowing: with 10 bytes, offset 8
    // and count 5, the piece ends at 10.
    const auto end = chunk.offset + std::min(wanted, bytes->size() - chunk.offset);
    Bytes piece(bytes->begin() + static_cast<std::ptrdiff_t>(chunk.offset),
                bytes->begin() + static_cast<std::ptrdiff_t>(end));
    chunk.offset = end;
    return Variant(std::move(piece));
  }
  if (const auto* text = value.Get<std::string>()) {
    if (chunk.offset >= text->size()) return Variant::Null();
    const std::string_view rest = std::string_view(*text).substr(chunk.offset);
    // A text is cut in characters, not bytes, so no piece splits a UTF-8
    // sequence.
    const auto length = detail::Utf8Offset(rest, wanted);
    chunk.offset += length;
    return Variant(std::string(rest.substr(0, length)));
  }
  // Null is returned as it is; other values that are neither bytes nor text cannot be read in
  // pieces.
  if (value.IsNull()) return Variant::Null();
  detail::RaiseRecordsetError(detail::kRsInvalidArgument);
}

}  // namespace kiv
