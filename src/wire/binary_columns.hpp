// Binary columns: the number and date columns of an answer's tables as
// fixed-width little-endian values with a null map, sent after the answer's
// JSON text to clients that announce them (docs/protocol.md, "Binary
// columns"). The body of such an answer is
//
//   "KIVCOLS1"      8 bytes
//   head length     u64
//   head            the JSON-RPC answer; each binary column is {"$b":k}
//   block 0, 1, ... in the order of k, each:
//     kind          u8 (BinaryKind)
//     rows          u64, the rowCount of its table
//     null map      ceil(rows / 8) bytes: bit r % 8 of byte r / 8 set for Null
//     values        rows values of the kind's width (0 for a Null cell)
//
// The writer side makes the body a piece at a time from the tables it holds
// (BinaryAnswer), the reader side takes it a piece at a time as it arrives
// and fills the tables' columns in place (BinaryAnswerReader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/recordset.hpp"

namespace kiv::detail {
class ColumnFill;
}

namespace kiv::wire {

// The request header's name for binary columns ("Kiv-Columns: binary"), and
// the content type of an answer that carries them.
inline constexpr std::string_view kBinaryColumns = "binary";
inline constexpr std::string_view kBinaryContentType = "application/vnd.kiv.columns";
inline constexpr std::string_view kBinaryMagic = "KIVCOLS1";
// The magic and the head's length.
inline constexpr std::size_t kBinaryPrefixBytes = 16;
// A block's kind and row count.
inline constexpr std::size_t kBlockHeaderBytes = 9;

enum class BinaryKind : std::uint8_t { Int16 = 1, Long = 2, Single = 3, Double = 4, Date = 5 };

// The binary kind of a field type, if it has one: 2, 3, 4, 5 and the dates.
std::optional<BinaryKind> BinaryKindOf(std::int32_t fieldType);
std::size_t WidthOf(BinaryKind kind);
// A block's bytes, header included.
std::size_t BlockBytes(BinaryKind kind, std::size_t rows);
// The value of a cell's bytes (not Null) of the kind.
Variant BinaryCellValue(BinaryKind kind, const char* at);

// --- writing -----------------------------------------------------------------

// One column to send as a block.
struct BinaryBlock {
  Recordset* table = nullptr;
  std::int32_t field = 0;
  BinaryKind kind{};
  std::size_t rows = 0;
};

// Whether every cell of the column is Null or of its field's own kind, so
// that the column can travel as a block.
bool CanSendBinary(Recordset& table, std::int32_t field, BinaryKind kind);

// The whole body of an answer with binary columns, made on demand: it holds
// the values whose tables its blocks read, so it stays valid on its own.
class BinaryAnswer {
 public:
  BinaryAnswer(std::string head, std::vector<BinaryBlock> blocks, std::vector<Variant> keep);
  std::size_t Size() const { return size_; }
  // Writes up to max bytes of the body from offset into out; returns how
  // many (0 at the end).
  std::size_t Read(std::size_t offset, char* out, std::size_t max) const;

 private:
  std::size_t ReadBlock(std::size_t block, std::size_t offset, char* out, std::size_t max) const;

  std::string front_;  // magic, head length, head
  std::vector<BinaryBlock> blocks_;
  std::vector<std::size_t> starts_;  // of each block in the body
  std::vector<Variant> keep_;
  std::size_t size_ = 0;
};

// --- reading -----------------------------------------------------------------

// A table whose binary columns are still to come: it is finished (its rows
// shown, its sort and filter applied) once its last block is read.
struct PendingTable {
  RecordsetPtr table;
  std::unique_ptr<detail::ColumnFill> fill;
  std::size_t rows = 0;
  std::size_t blocksLeft = 0;
  std::function<void()> finish;
  ~PendingTable();
};

struct BinaryTarget {
  std::shared_ptr<PendingTable> table;
  std::int32_t field = 0;
  BinaryKind kind{};
};

// What the decoder of a head found: the target of each block, by k.
struct BinaryColumns {
  std::vector<std::optional<BinaryTarget>> targets;
  // Files target as block k; DecodeError for a k given twice or beyond what
  // the head can name.
  void Add(std::size_t k, BinaryTarget target);
  // The tables of a streamed answer's streams (row_stream.hpp), by number,
  // each taken once by the head's table that names it; null for none.
  std::vector<RecordsetPtr>* streams = nullptr;
  // DecodeError for a stream not sent or taken already.
  RecordsetPtr TakeStream(std::size_t s);
};

}  // namespace kiv::wire
