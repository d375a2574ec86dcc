#include "wire/row_stream.hpp"

#include <cstring>

#include "wire/call_context.hpp"

namespace kiv::wire {
namespace {

template <class T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace

std::int32_t StreamedFieldType(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Int16:
      return adSmallInt;
    case BinaryKind::Long:
      return adInteger;
    case BinaryKind::Single:
      return adSingle;
    case BinaryKind::Double:
      return adDouble;
    case BinaryKind::Date:
      return adDate;
  }
  return adEmpty;
}

RowBatch::RowBatch(std::vector<BinaryKind> kinds)
    : kinds_(std::move(kinds)), nulls_(kinds_.size()), values_(kinds_.size()) {
  for (std::size_t c = 0; c < kinds_.size(); ++c) {
    nulls_[c].reserve(kMaxBatchRows / 8);
    values_[c].reserve(kMaxBatchRows * WidthOf(kinds_[c]));
  }
}

void RowBatch::Set(std::size_t column, const void* value) {
  if (rows_ % 8 == 0) nulls_[column].push_back('\0');
  values_[column].append(static_cast<const char*>(value), WidthOf(kinds_[column]));
}

void RowBatch::SetNull(std::size_t column) {
  if (rows_ % 8 == 0) nulls_[column].push_back('\0');
  nulls_[column].back() = static_cast<char>(nulls_[column].back() | (1 << (rows_ % 8)));
  values_[column].append(WidthOf(kinds_[column]), '\0');
}

void RowBatch::Clear() {
  for (auto& nulls : nulls_) nulls.clear();
  for (auto& values : values_) values.clear();
  rows_ = 0;
}

std::string_view RowBatch::Nulls(std::size_t column) const {
  return nulls_[column];
}

std::string_view RowBatch::Values(std::size_t column) const {
  return values_[column];
}

RowStreams::RowStreams(Write write) : write_(std::move(write)) {
  Put(kStreamMagic);
}

void RowStreams::Put(std::string_view bytes) {
  if (!write_(bytes)) throw CallAbandoned();
}

std::uint32_t RowStreams::Begin(const std::vector<BinaryKind>& kinds, std::uint64_t rowsAtMost) {
  auto stream = static_cast<std::uint32_t>(rows_.size());
  frame_.clear();
  Append(frame_, FrameTag::Stream);
  Append(frame_, stream);
  Append(frame_, static_cast<std::uint8_t>(kinds.size()));
  for (auto kind : kinds) Append(frame_, kind);
  Append(frame_, rowsAtMost);
  Put(frame_);
  rows_.push_back(0);
  return stream;
}

void RowStreams::Send(std::uint32_t stream, RowBatch& batch) {
  if (batch.Rows() == 0) return;
  frame_.clear();
  Append(frame_, FrameTag::Batch);
  Append(frame_, stream);
  Append(frame_, static_cast<std::uint32_t>(batch.Rows()));
  for (std::size_t c = 0; c < batch.Kinds().size(); ++c) {
    frame_.append(batch.Nulls(c));
    frame_.append(batch.Values(c));
  }
  Put(frame_);
  rows_[stream] += batch.Rows();
  batch.Clear();
}

void RowStreams::Name(RecordsetPtr table, std::uint32_t stream) {
  const auto* key = table.get();
  named_[key] = {std::move(table), stream};
}

std::optional<RowStreams::Streamed> RowStreams::Of(const Recordset& table) const {
  auto found = named_.find(&table);
  if (found == named_.end()) return std::nullopt;
  auto stream = found->second.second;
  return Streamed{stream, rows_[stream]};
}

void RowStreams::End(const BinaryAnswer& answer) {
  frame_.clear();
  Append(frame_, FrameTag::End);
  Append(frame_, static_cast<std::uint64_t>(answer.Size()));
  Put(frame_);
  std::string piece(std::size_t{1} << 18, '\0');
  for (std::size_t offset = 0; offset < answer.Size();) {
    auto n = answer.Read(offset, piece.data(), piece.size());
    Put({piece.data(), n});
    offset += n;
  }
}

}  // namespace kiv::wire
