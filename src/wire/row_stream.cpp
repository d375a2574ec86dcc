#include "wire/row_stream.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

RowBatch::RowBatch(std::vector<BinaryKind> kinds, std::size_t rows)
    : kinds_(std::move(kinds)),
      nulls_(kinds_.size()),
      values_(kinds_.size()),
      capacity_(std::min(rows, kMaxBatchRows)) {
  // Made full size once: cells are written in place, the null maps cleared
  // as far as they were used.
  for (std::size_t c = 0; c < kinds_.size(); ++c) {
    nulls_[c].assign((capacity_ + 7) / 8, '\0');
    values_[c].assign(capacity_ * WidthOf(kinds_[c]), '\0');
  }
}

void RowBatch::Set(std::size_t column, const void* value) {
  if (Full()) throw std::out_of_range("a cell beyond a full batch");
  auto width = WidthOf(kinds_[column]);
  std::memcpy(values_[column].data() + rows_ * width, value, width);
}

void RowBatch::SetNull(std::size_t column) {
  if (Full()) throw std::out_of_range("a cell beyond a full batch");
  auto width = WidthOf(kinds_[column]);
  std::memset(values_[column].data() + rows_ * width, 0, width);
  auto& byte = nulls_[column][rows_ / 8];
  byte = static_cast<char>(byte | (1 << (rows_ % 8)));
}

void RowBatch::Clear() {
  for (auto& nulls : nulls_) std::memset(nulls.data(), 0, (rows_ + 7) / 8);
  rows_ = 0;
}

std::string_view RowBatch::Nulls(std::size_t column) const {
  return std::string_view(nulls_[column]).substr(0, (rows_ + 7) / 8);
}

std::string_view RowBatch::Values(std::size_t column) const {
  return std::string_view(values_[column]).substr(0, rows_ * WidthOf(kinds_[column]));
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
  Put(frame_);
  // The columns as they are, without a copy of the whole frame.
  for (std::size_t c = 0; c < batch.Kinds().size(); ++c) {
    Put(batch.Nulls(c));
    Put(batch.Values(c));
  }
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
