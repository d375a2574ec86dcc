// Streamed answers: the rows of an answer's big tables sent in batches while
// the call still reads them, before the answer itself (docs/protocol.md,
// "Streamed tables"). The body of such an answer is
//
//   "KIVSTRM1"      8 bytes
//   frames, each a u8 tag and its content:
//     1 stream      u32 s (0, 1, ... in order), u8 columns, a u8 BinaryKind
//                   per column, u64 rows at most (a hint, 0 for none)
//     2 batch       u32 s, u32 rows (1 ... kMaxBatchRows), then per column a
//                   null map of ceil(rows / 8) bytes and rows values
//     3 end         u64 length, then an answer with binary columns of that
//                   length (binary_columns.hpp), the last bytes of the body
//
// A table of the end's head whose every column is {"$s":s} holds the rows
// of stream s. The writer side (RowStreams) is the call's: the store's
// reads hand it batches; the reader side is stream_answer_reader.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wire/binary_columns.hpp"

namespace kiv::wire {

// The request header's name for streamed tables ("Kiv-Columns: stream"),
// and the content type of an answer that carries them.
inline constexpr std::string_view kStreamedTables = "stream";
inline constexpr std::string_view kStreamContentType = "application/vnd.kiv.column-stream";
inline constexpr std::string_view kStreamMagic = "KIVSTRM1";

enum class FrameTag : std::uint8_t { Stream = 1, Batch = 2, End = 3 };

// Rows of one batch at most: a batch is checked whole before room is made
// for it, and the sender's memory is one batch.
inline constexpr std::size_t kMaxBatchRows = std::size_t{1} << 16;
// Columns of one stream at most.
inline constexpr std::size_t kMaxStreamColumns = 16;
// Streams of one answer at most.
inline constexpr std::size_t kMaxStreams = 4096;

// The field type and size that a streamed column of a kind is decoded as.
std::int32_t StreamedFieldType(BinaryKind kind);

// The rows of one batch, column by column as they travel; reused from batch
// to batch, so a read that sends many holds one.
class RowBatch {
 public:
  // A batch that is full at rows rows (at most kMaxBatchRows).
  explicit RowBatch(std::vector<BinaryKind> kinds, std::size_t rows = kMaxBatchRows);
  const std::vector<BinaryKind>& Kinds() const { return kinds_; }
  std::size_t Rows() const { return rows_; }
  bool Full() const { return rows_ == capacity_; }
  // Sets a cell of the row being made (a value of the column's width), or
  // makes it Null; EndRow moves to the next row. A full batch takes no
  // more cells until it is sent or cleared.
  void Set(std::size_t column, const void* value);
  void SetNull(std::size_t column);
  void EndRow() { ++rows_; }
  void Clear();

  // A column's null map and values, as a batch frame carries them.
  std::string_view Nulls(std::size_t column) const;
  std::string_view Values(std::size_t column) const;

 private:
  std::vector<BinaryKind> kinds_;
  std::vector<std::string> nulls_;
  std::vector<std::string> values_;
  std::size_t capacity_;
  std::size_t rows_ = 0;
};

// The streams of one call's answer, written as they are made. write sends
// bytes to the client and returns false when it cannot (the client went);
// the streams then raise CallAbandoned, so the read stops.
class RowStreams {
 public:
  using Write = std::function<bool(std::string_view)>;
  // From the second batch on, write is called on a thread of the streams'
  // own, one call at a time, while the caller reads the next batch.
  explicit RowStreams(Write write);
  ~RowStreams();
  RowStreams(const RowStreams&) = delete;
  RowStreams& operator=(const RowStreams&) = delete;

  // Declares a stream of columns of these kinds; returns its number.
  std::uint32_t Begin(const std::vector<BinaryKind>& kinds, std::uint64_t rowsAtMost);
  // Sends the batch's rows (if any) to stream s and clears the batch.
  void Send(std::uint32_t stream, RowBatch& batch);
  // Says that table (without rows of its own) stands for the rows of the
  // stream: the head names the stream in its place.
  void Name(RecordsetPtr table, std::uint32_t stream);

  struct Streamed {
    std::uint32_t stream = 0;
    std::size_t rows = 0;
  };
  // The stream that table stands for, if any.
  std::optional<Streamed> Of(const Recordset& table) const;

  // Ends the body with the answer.
  void End(const BinaryAnswer& answer);

 private:
  class Writer;
  void Put(std::string_view bytes);

  Write write_;
  std::string frame_;  // reused: a batch at most
  std::size_t batches_ = 0;
  std::unique_ptr<Writer> writer_;
  std::vector<std::size_t> rows_;  // of each stream so far
  // The tables named, kept so that no other table takes their address.
  std::unordered_map<const Recordset*, std::pair<RecordsetPtr, std::uint32_t>> named_;
};

}  // namespace kiv::wire
