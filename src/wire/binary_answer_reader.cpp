/*
 * Decodes a length-delimited binary answer as a state machine that can stop and resume at any
 * byte, so the pieces passed to Feed need not match any boundary in the format. Feed gathers the
 * prefix and then the head in one buffer, and TakeHead parses it and checks the declared blocks
 * against the body's length. From then on TakeBlock consumes the blocks in order, with BeginBlock
 * and EndBlock resetting and closing the per-block state around it. Finish hands over the answer
 * only when every declared byte and block has been taken.
 */
#include "wire/binary_answer_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/recordset_bulk.hpp"

namespace kiv::wire {
namespace {

// Copied with memcpy because the eight bytes may sit at an unaligned address, as they do one byte
// into a block's header.
std::uint64_t ReadU64(const char* at) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

}  // namespace

BinaryAnswerReader::BinaryAnswerReader(std::int64_t id, std::size_t bodyBytes,
                                       std::vector<RecordsetPtr>* streams)
    : id_(id), bodyBytes_(bodyBytes) {
  // Only the pointer is kept, and it is used when the head is parsed, so the vector must still
  // exist then.
  columns_.streams = streams;
  if (bodyBytes < kBinaryPrefixBytes) throw DecodeError("a binary answer shorter than its prefix");
}

void BinaryAnswerReader::Feed(std::string_view bytes) {
  // received_ never exceeds bodyBytes_, so the subtraction cannot wrap.
  if (bytes.size() > bodyBytes_ - received_) throw DecodeError("a binary answer runs on");
  received_ += bytes.size();
  while (!bytes.empty()) {
    if (!headRead_) {
      // The target is the prefix first and, once that is complete, prefix plus head; want is what
      // is still missing from it.
      auto want = (front_.size() < kBinaryPrefixBytes ? kBinaryPrefixBytes
                                                      : kBinaryPrefixBytes + headBytes_) -
                  front_.size();
      auto take = std::min(want, bytes.size());
      front_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      // A head length of zero is refused below, so headBytes_ == 0 reliably means that the prefix
      // has not been interpreted yet.
      if (front_.size() == kBinaryPrefixBytes && headBytes_ == 0) {
        if (std::string_view(front_).substr(0, kBinaryMagic.size()) != kBinaryMagic) {
          throw DecodeError("no binary answer");
        }
        auto length = ReadU64(front_.data() + kBinaryMagic.size());
        if (length == 0 || length > bodyBytes_ - kBinaryPrefixBytes) {
          throw DecodeError("a binary answer's head does not fit in it");
        }
        headBytes_ = static_cast<std::size_t>(length);
        front_.reserve(kBinaryPrefixBytes + headBytes_);
      } else if (headBytes_ > 0 && front_.size() == kBinaryPrefixBytes + headBytes_) {
        TakeHead();
      }
      continue;
    }
    if (block_ >= columns_.targets.size()) throw DecodeError("a binary answer runs on");
    bytes.remove_prefix(TakeBlock(bytes));
  }
}

void BinaryAnswerReader::TakeHead() {
  auto head = front_.substr(kBinaryPrefixBytes);
  // Swapping releases the buffer, which clear() would not have to do, before the head is parsed.
  std::string().swap(front_);
  // The head's values are bounded by the head, rows without fields by the
  // whole body, as for a JSON answer of their size.
  AnswerBudget budget{AnswerBudgetFor(head.size()).values, AnswerBudgetFor(bodyBytes_).cells};
  response_ = ParseResponse(std::move(head), id_, budget, &columns_);
  headRead_ = true;
  // The blocks declared must fill the rest of the body exactly.
  std::size_t left = bodyBytes_ - kBinaryPrefixBytes - headBytes_;
  for (const auto& target : columns_.targets) {
    if (!target) throw DecodeError("a binary answer's head skips a block");
    auto rows = target->table->rows;
    auto width = WidthOf(target->kind);
    // Dividing first keeps a huge row count from overflowing the size computed below. With 80
    // bytes left and a width of 8, 11 rows fail here; 10 pass, but fail the next check because the
    // header and null map need room too.
    if (rows > left / width) throw DecodeError("a binary answer shorter than its columns");
    auto bytes = BlockBytes(target->kind, rows);
    if (bytes > left) throw DecodeError("a binary answer shorter than its columns");
    left -= bytes;
  }
  if (left != 0) throw DecodeError("a binary answer longer than its columns");
  if (!columns_.targets.empty()) BeginBlock();
}

void BinaryAnswerReader::BeginBlock() {
  const auto& target = *columns_.targets[block_];
  rows_ = target.table->rows;
  width_ = WidthOf(target.kind);
  blockOffset_ = 0;
  cellBytes_ = 0;
  cellRow_ = 0;
  nulls_.clear();
  // One bit per row, rounded up to whole bytes: 10 rows take 2.
  nulls_.reserve((rows_ + 7) / 8);
  direct_ = {};
  auto& fill = *target.table->fill;
  if (target.kind == BinaryKind::Double) {
    auto values = fill.Doubles(target.field);
    direct_ = {reinterpret_cast<char*>(values.data()), values.size() * sizeof(double)};
  } else if (target.kind == BinaryKind::Date) {
    auto values = fill.Dates(target.field);
    direct_ = {reinterpret_cast<char*>(values.data()), values.size() * sizeof(Date)};
  }
}

// Returns how many bytes it used, never more than the current block still needs, so Feed can pass
// the remainder to the next block.
std::size_t BinaryAnswerReader::TakeBlock(std::string_view bytes) {
  const auto& target = *columns_.targets[block_];
  const auto mapBytes = (rows_ + 7) / 8;
  std::size_t taken = 0;
  if (blockOffset_ < kBlockHeaderBytes) {
    auto take = std::min(kBlockHeaderBytes - blockOffset_, bytes.size());
    std::memcpy(header_ + blockOffset_, bytes.data(), take);
    blockOffset_ += take;
    taken = take;
    if (blockOffset_ == kBlockHeaderBytes) {
      if (static_cast<std::uint8_t>(header_[0]) != static_cast<std::uint8_t>(target.kind)) {
        throw DecodeError("a binary column of another kind than its field");
      }
      if (ReadU64(header_ + 1) != rows_) throw DecodeError("a binary column of another length");
    }
  }
  // Meaningful only after the header is complete. The conditions below test for leftover bytes
  // first, and an incomplete header leaves none.
  auto inBlock = [&] { return blockOffset_ - kBlockHeaderBytes; };
  if (taken < bytes.size() && inBlock() < mapBytes) {
    auto take = std::min(mapBytes - inBlock(), bytes.size() - taken);
    nulls_.insert(nulls_.end(), bytes.data() + taken, bytes.data() + taken + take);
    blockOffset_ += take;
    taken += take;
  }
  if (taken < bytes.size() && inBlock() >= mapBytes) {
    auto valueOffset = inBlock() - mapBytes;
    auto take = std::min(rows_ * width_ - valueOffset, bytes.size() - taken);
    const char* from = bytes.data() + taken;
    if (!direct_.empty()) {
      std::memcpy(direct_.data() + valueOffset, from, take);
    } else {
      // cell_ and cellBytes_ outlive the call, so a cell split between pieces is completed by the
      // next one: 3 bytes now, 5 later for a width of 8.
      for (std::size_t i = 0; i < take; ++i) {
        cell_[cellBytes_++] = from[i];
        if (cellBytes_ < width_) continue;
        cellBytes_ = 0;
        // The lowest bit comes first: row 10 is bit 2 of byte 1. The whole map precedes the
        // values, so it is complete by now.
        bool null = (nulls_[cellRow_ / 8] >> (cellRow_ % 8)) & 1u;
        target.table->fill->Append(target.field,
                                   null ? Variant::Null() : BinaryCellValue(target.kind, cell_));
        ++cellRow_;
      }
    }
    blockOffset_ += take;
    taken += take;
  }
  if (blockOffset_ == BlockBytes(target.kind, rows_)) EndBlock();
  return taken;
}

void BinaryAnswerReader::EndBlock() {
  auto& target = *columns_.targets[block_];
  auto& pending = *target.table;
  // Values copied straight into the column bypassed the null map, so it is applied here; cells
  // appended one by one have already consulted it.
  if (!direct_.empty()) {
    for (std::size_t r = 0; r < rows_; ++r) {
      if (!((nulls_[r / 8] >> (r % 8)) & 1u)) continue;
      // A Null cell holds 0, whatever the bytes said.
      std::memset(direct_.data() + r * width_, 0, width_);
      pending.fill->SetNull(target.field, r);
    }
  }
  direct_ = {};
  std::vector<unsigned char>().swap(nulls_);
  // Columns of one table share its pending state, so the table is finished only with the last of
  // its blocks.
  if (--pending.blocksLeft == 0) {
    pending.finish();
    pending.fill.reset();
  }
  target.table.reset();
  if (++block_ < columns_.targets.size()) BeginBlock();
}

// Moves the answer out, so it can be taken only once.
Response BinaryAnswerReader::Finish() {
  if (!headRead_ || received_ != bodyBytes_ || block_ != columns_.targets.size()) {
    throw DecodeError("a binary answer ended early");
  }
  return std::move(response_);
}

}  // namespace kiv::wire
