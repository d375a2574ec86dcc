// Reads an answer with binary columns (binary_columns.hpp) a piece at a
// time, as it arrives: the head is decoded as soon as it is whole, and each
// block's values go straight into its table's column, so that neither the
// body nor a copy of its values is ever held whole.
//
// The body's length must be known at the start (the answer's
// Content-Length): the head must declare blocks that fill it exactly, so the
// room made for declared rows is bounded by bytes the server has committed to
// sending, and a body that ends early or runs on is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/binary_columns.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::wire {

class BinaryAnswerReader {
 public:
  // id: the request's; bodyBytes: the whole body's length; streams: the
  // tables of the streams sent before it, for a streamed answer
  // (row_stream.hpp).
  BinaryAnswerReader(std::int64_t id, std::size_t bodyBytes,
                     std::vector<RecordsetPtr>* streams = nullptr);

  // The next piece of the body. DecodeError (BudgetError) for a malformed
  // (oversized) body, at the first byte that shows it.
  void Feed(std::string_view bytes);
  // The answer, once the whole body has been fed; DecodeError otherwise.
  Response Finish();
  // Bytes fed so far.
  std::size_t Received() const { return received_; }
  // Whether the head has been decoded: rows can be read from then on.
  bool HeadRead() const { return headRead_; }

 private:
  void TakeHead();
  std::size_t TakeBlock(std::string_view bytes);
  void BeginBlock();
  void EndBlock();

  std::int64_t id_;
  std::size_t bodyBytes_;
  std::size_t received_ = 0;
  std::string front_;  // the prefix, then the head, until the head is read
  std::size_t headBytes_ = 0;
  bool headRead_ = false;
  Response response_;
  BinaryColumns columns_;

  // The block being read.
  std::size_t block_ = 0;
  std::size_t blockOffset_ = 0;  // bytes of the block read so far
  char header_[kBlockHeaderBytes] = {};
  std::vector<unsigned char> nulls_;
  std::size_t rows_ = 0;
  std::size_t width_ = 0;
  std::span<char> direct_;  // the column's own values, when it stores them so
  char cell_[8] = {};       // a cell in part, otherwise
  std::size_t cellBytes_ = 0;
  std::size_t cellRow_ = 0;
};

}  // namespace kiv::wire
