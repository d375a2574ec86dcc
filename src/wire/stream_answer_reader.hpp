// Reads a streamed answer (row_stream.hpp) a piece at a time, as it
// arrives: each batch's rows are appended to its stream's table as soon as
// the batch is whole, and the answer at the end takes the streams' tables
// for the tables that name them, so the body is never held and each row is
// stored once.
//
// The body has no length announced ahead: it is refused once it passes
// maxBytes. A batch's header is checked before its bytes are taken, and a
// stream's hint of rows reserves room (address space until rows fill it)
// only for what the bytes left under maxBytes can hold, so room made for
// rows is bounded by bytes the answer may still bring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/binary_answer_reader.hpp"
#include "wire/row_stream.hpp"

namespace kiv::wire {

class StreamAnswerReader {
 public:
  StreamAnswerReader(std::int64_t id, std::size_t maxBytes);

  // The next piece of the body. DecodeError (BudgetError) for a malformed
  // (oversized) body, at the first byte that shows it.
  void Feed(std::string_view bytes);
  // The answer, once the whole body has been fed; DecodeError otherwise.
  Response Finish();
  // Bytes fed so far.
  std::size_t Received() const { return received_; }
  // Rows of all streams received so far.
  std::size_t RowsReceived() const { return rowsReceived_; }

 private:
  struct Stream {
    std::vector<BinaryKind> kinds;
    std::size_t rowBytes = 0;  // values of a row
    bool dateDouble = false;
  };

  std::size_t TakeFrame(std::string_view bytes);
  void BeginFrame();
  void TakeBatch();

  std::int64_t id_;
  std::size_t maxBytes_;
  std::size_t received_ = 0;
  std::size_t rowsReceived_ = 0;
  std::size_t reservedBytes_ = 0;
  std::string magic_;
  // The frame being read: its tag and fixed header, then its content.
  std::string frame_;
  std::size_t frameWant_ = 0;
  bool headerRead_ = false;
  std::vector<Stream> streams_;
  std::vector<RecordsetPtr> tables_;
  std::optional<BinaryAnswerReader> end_;
};

}  // namespace kiv::wire
