/*
 * Turns table columns into fixed-width binary blocks and serves the body holding them in pieces of
 * whatever size the caller asks for. The BinaryAnswer constructor lays out the offsets once; Read
 * then finds the part an offset falls in and ReadBlock produces its bytes from the table on the
 * spot, so the tables must not change between the layout and the last Read. CanSendBinary is the
 * check to make before a column becomes a block. For decoding, BinaryColumns files the targets by
 * block number and hands out streamed tables.
 */
#include "wire/binary_columns.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <type_traits>

#include "core/recordset_bulk.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {
namespace {

static_assert(std::endian::native == std::endian::little,
              "binary columns copy little-endian values as they are stored");
// StoredBytes hands out an array of Date as raw bytes and BinaryCellValue reads a date back as a
// double, so both need this layout.
static_assert(sizeof(Date) == sizeof(double) && std::is_trivially_copyable_v<Date>);

// The largest k a head may name: one block per column of each table.
constexpr std::size_t kMaxBlocks = std::size_t{1} << 20;

// Rounds up to whole bytes: 8 rows take 1 byte, 9 take 2, and 0 take none.
std::size_t NullMapBytes(std::size_t rows) {
  return (rows + 7) / 8;
}

// One cell's value bytes, 0 for Null; false for a cell of another kind.
bool CellBytes(const Variant& value, BinaryKind kind, char* out) {
  // Zeroing first gives Null its value bytes and leaves no bytes of an earlier cell in a reused
  // buffer.
  std::memset(out, 0, WidthOf(kind));
  if (value.IsNull()) return true;
  switch (kind) {
    case BinaryKind::Int16:
      if (auto* v = value.Get<std::int16_t>()) return std::memcpy(out, v, sizeof(*v)), true;
      return false;
    case BinaryKind::Long:
      if (auto* v = value.Get<std::int32_t>()) return std::memcpy(out, v, sizeof(*v)), true;
      return false;
    case BinaryKind::Single:
      if (auto* v = value.Get<float>()) return std::memcpy(out, v, sizeof(*v)), true;
      return false;
    case BinaryKind::Double:
      if (auto* v = value.Get<double>()) return std::memcpy(out, v, sizeof(*v)), true;
      return false;
    case BinaryKind::Date:
      if (auto* v = value.Get<Date>()) return std::memcpy(out, v, sizeof(*v)), true;
      return false;
  }
  return false;
}

// The column's stored values as bytes when the table keeps them as doubles
// or dates (a Null cell holds 0); empty otherwise.
std::span<const char> StoredBytes(Recordset& table, std::int32_t field, BinaryKind kind,
                                  std::size_t rows) {
  if (kind == BinaryKind::Double) {
    auto stored = detail::StoredDoubles(table, field);
    // A shorter array cannot cover the whole block, so the callers then go cell by cell.
    if (stored.size() >= rows) {
      return {reinterpret_cast<const char*>(stored.data()), rows * sizeof(double)};
    }
  }
  if (kind == BinaryKind::Date) {
    auto stored = detail::StoredDates(table, field);
    if (stored.size() >= rows) {
      return {reinterpret_cast<const char*>(stored.data()), rows * sizeof(Date)};
    }
  }
  return {};
}

}  // namespace

std::optional<BinaryKind> BinaryKindOf(std::int32_t fieldType) {
  switch (fieldType) {
    case adSmallInt:
      return BinaryKind::Int16;
    case adInteger:
      return BinaryKind::Long;
    case adSingle:
      return BinaryKind::Single;
    case adDouble:
      return BinaryKind::Double;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return BinaryKind::Date;
    default:
      return std::nullopt;
  }
}

std::size_t WidthOf(BinaryKind kind) {
  switch (kind) {
    case BinaryKind::Int16:
      return 2;
    case BinaryKind::Long:
    case BinaryKind::Single:
      return 4;
    case BinaryKind::Double:
    case BinaryKind::Date:
      return 8;
  }
  return 0;
}

// The bytes are copied out rather than cast because values in a block need not be aligned. Null is
// not detected here: zero bytes give a zero value, so the null map has to be consulted first.
Variant BinaryCellValue(BinaryKind kind, const char* at) {
  switch (kind) {
    case BinaryKind::Int16: {
      std::int16_t v = 0;
      std::memcpy(&v, at, sizeof(v));
      return Variant(v);
    }
    case BinaryKind::Long: {
      std::int32_t v = 0;
      std::memcpy(&v, at, sizeof(v));
      return Variant(v);
    }
    case BinaryKind::Single: {
      float v = 0;
      std::memcpy(&v, at, sizeof(v));
      return Variant(v);
    }
    case BinaryKind::Double: {
      double v = 0;
      std::memcpy(&v, at, sizeof(v));
      return Variant(v);
    }
    case BinaryKind::Date: {
      double v = 0;
      std::memcpy(&v, at, sizeof(v));
      return Variant(Date(v));
    }
  }
  return Variant::Null();
}

// Ten Long rows take 9 + 2 + 40 = 51 bytes. The constructor's offsets rest on this sum, so it must
// match what ReadBlock produces.
std::size_t BlockBytes(BinaryKind kind, std::size_t rows) {
  return kBlockHeaderBytes + NullMapBytes(rows) + rows * WidthOf(kind);
}

bool CanSendBinary(Recordset& table, std::int32_t field, BinaryKind kind) {
  auto rows = table.StoredRowCount();
  // Typed storage needs no look at the cells. Zero rows also give an empty span, but then the loop
  // has nothing to refuse and the answer is true.
  if (!StoredBytes(table, field, kind, rows).empty()) return true;
  char cell[8];
  for (std::size_t r = 0; r < rows; ++r) {
    if (!CellBytes(table.StoredValue(r, field), kind, cell)) return false;
  }
  return true;
}

BinaryAnswer::BinaryAnswer(std::string head, std::vector<BinaryBlock> blocks,
                           std::vector<Variant> keep)
    : blocks_(std::move(blocks)), keep_(std::move(keep)) {
  front_.reserve(kBinaryPrefixBytes + head.size());
  front_.append(kBinaryMagic);
  std::uint64_t length = head.size();
  front_.append(reinterpret_cast<const char*>(&length), sizeof(length));
  front_.append(head);
  size_ = front_.size();
  // Offsets count from the start of the body: with a 100-byte head, block 0 starts at 116, and if
  // it takes 51 bytes, block 1 starts at 167.
  for (const auto& block : blocks_) {
    starts_.push_back(size_);
    size_ += BlockBytes(block.kind, block.rows);
  }
}

std::size_t BinaryAnswer::Read(std::size_t offset, char* out, std::size_t max) const {
  std::size_t written = 0;
  while (written < max && offset < size_) {
    std::size_t n = 0;
    if (offset < front_.size()) {
      n = std::min(max - written, front_.size() - offset);
      std::memcpy(out + written, front_.data() + offset, n);
    } else {
      // Picks the last block starting at or before offset. The first start equals the front's
      // size, so the index cannot fall below 0 here.
      auto block = static_cast<std::size_t>(
          std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
      n = ReadBlock(block, offset - starts_[block], out + written, max - written);
    }
    offset += n;
    written += n;
  }
  return written;
}

// Serves bytes from just one section per call, header, null map or values, and may return less
// than max; Read's loop asks again for the rest.
std::size_t BinaryAnswer::ReadBlock(std::size_t index, std::size_t offset, char* out,
                                    std::size_t max) const {
  const auto& block = blocks_[index];
  if (offset < kBlockHeaderBytes) {
    char header[kBlockHeaderBytes];
    header[0] = static_cast<char>(block.kind);
    std::uint64_t rows = block.rows;
    std::memcpy(header + 1, &rows, sizeof(rows));
    auto n = std::min(max, kBlockHeaderBytes - offset);
    std::memcpy(out, header + offset, n);
    return n;
  }
  offset -= kBlockHeaderBytes;
  auto mapBytes = NullMapBytes(block.rows);
  if (offset < mapBytes) {
    const auto& nulls = detail::StoredNulls(*block.table, block.field);
    auto n = std::min(max, mapBytes - offset);
    for (std::size_t i = 0; i < n; ++i) {
      // Byte i of this piece covers eight rows from here; row 10, for instance, is bit 2 of byte
      // 1. Bits past the last row stay 0.
      std::size_t first = (offset + i) * 8;
      unsigned byte = 0;
      for (std::size_t bit = 0; bit < 8 && first + bit < block.rows; ++bit) {
        // The stored null flags may be fewer than the rows; the remaining rows are asked cell by
        // cell.
        bool null = first + bit < nulls.size()
                        ? nulls[first + bit]
                        : block.table->StoredValue(first + bit, block.field).IsNull();
        if (null) byte |= 1u << bit;
      }
      out[i] = static_cast<char>(byte);
    }
    return n;
  }
  offset -= mapBytes;
  auto width = WidthOf(block.kind);
  auto valueBytes = block.rows * width;
  auto n = std::min(max, valueBytes - offset);
  auto stored = StoredBytes(*block.table, block.field, block.kind, block.rows);
  if (!stored.empty()) {
    std::memcpy(out, stored.data() + offset, n);
    return n;
  }
  // Cell by cell, the first and last perhaps in part.
  char cell[8];
  for (std::size_t done = 0; done < n;) {
    // A piece may begin inside a value: with width 4 and offset 6 it starts at row 1, byte 2, and
    // takes 2 bytes before going on to row 2.
    auto row = (offset + done) / width;
    auto within = (offset + done) % width;
    CellBytes(block.table->StoredValue(row, block.field), block.kind, cell);
    auto take = std::min(width - within, n - done);
    std::memcpy(out + done, cell + within, take);
    done += take;
  }
  return n;
}

// Defined here because the header only forward-declares ColumnFill, and destroying the unique_ptr
// needs the complete type.
PendingTable::~PendingTable() = default;

void BinaryColumns::Add(std::size_t k, BinaryTarget target) {
  // Checked before the resize, so a huge k cannot force a huge allocation. Blocks may be filed in
  // any order; numbers skipped so far stay empty.
  if (k >= kMaxBlocks) throw DecodeError("a binary column's block number is too large");
  if (k >= targets.size()) targets.resize(k + 1);
  if (targets[k]) throw DecodeError("two binary columns name the same block");
  targets[k] = std::move(target);
}

RecordsetPtr BinaryColumns::TakeStream(std::size_t s) {
  // The order matters: each test makes the next one valid to evaluate.
  if (!streams || s >= streams->size() || !(*streams)[s]) {
    throw DecodeError("a streamed table names a stream not sent, or one taken already");
  }
  return std::move((*streams)[s]);
}

}  // namespace kiv::wire
