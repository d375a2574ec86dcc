/*
 * Parses the framed body as a state machine that does not care where the pieces are cut. Feed
 * counts the bytes, checks the magic and hands the rest to TakeFrame, which gathers one frame in
 * frame_ and calls BeginFrame whenever frameWant_ bytes are there. For a stream or batch frame
 * BeginFrame runs twice, first to learn the full length, then to use the content. An End frame
 * creates end_, which gets the remaining bytes and yields the Response.
 */
#include "wire/stream_answer_reader.hpp"

#include <algorithm>
#include <cstring>

#include "core/recordset_typed_rows.hpp"

namespace kiv::wire {
namespace {

constexpr std::size_t kStreamHeaderBytes = 1 + 4 + 1;  // tag, s, columns
constexpr std::size_t kBatchHeaderBytes = 1 + 4 + 4;   // tag, s, rows
constexpr std::size_t kEndHeaderBytes = 1 + 8;         // tag, length

// Copies with memcpy because fields sit at offsets such as 1 and 5, where a direct typed read
// could be misaligned. Bytes are taken in host order and no bounds are checked, so the frame must
// already be long enough.
template <class T>
T ReadAt(const std::string& bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

// Tests a range, so a kind added to BinaryKind is refused here unless its number lies between
// Int16 and Date.
bool KnownKind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(BinaryKind::Int16) &&
         kind <= static_cast<std::uint8_t>(BinaryKind::Date);
}

}  // namespace

StreamAnswerReader::StreamAnswerReader(std::int64_t id, std::size_t maxBytes)
    : id_(id), maxBytes_(maxBytes) {}

void StreamAnswerReader::Feed(std::string_view bytes) {
  // received_ never passes maxBytes_, so this subtraction cannot wrap.
  if (bytes.size() > maxBytes_ - received_) throw BudgetError("a streamed answer too large");
  received_ += bytes.size();
  if (magic_.size() < kStreamMagic.size()) {
    auto take = std::min(kStreamMagic.size() - magic_.size(), bytes.size());
    magic_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (magic_.size() == kStreamMagic.size() && magic_ != kStreamMagic) {
      throw DecodeError("no streamed answer");
    }
  }
  while (!bytes.empty()) bytes.remove_prefix(TakeFrame(bytes));
}

// Returns how many bytes it used. That is at least one for a non-empty piece, which ends Feed's
// loop: BeginFrame either empties frame_ or raises frameWant_ above its size.
std::size_t StreamAnswerReader::TakeFrame(std::string_view bytes) {
  if (end_) {
    end_->Feed(bytes);
    return bytes.size();
  }
  if (frame_.empty()) {
    auto tag = static_cast<FrameTag>(bytes[0]);
    frameWant_ = tag == FrameTag::Stream  ? kStreamHeaderBytes
                 : tag == FrameTag::Batch ? kBatchHeaderBytes
                 : tag == FrameTag::End   ? kEndHeaderBytes
                                          : 0;
    if (frameWant_ == 0) throw DecodeError("a streamed answer's frame of no known kind");
    headerRead_ = false;
  }
  auto take = std::min(frameWant_ - frame_.size(), bytes.size());
  frame_.append(bytes.data(), take);
  if (frame_.size() == frameWant_) BeginFrame();
  return take;
}

// Called each time the frame's bytes so far are whole: its header first,
// then its content.
void StreamAnswerReader::BeginFrame() {
  auto tag = static_cast<FrameTag>(frame_[0]);
  if (tag == FrameTag::End) {
    auto length = ReadAt<std::uint64_t>(frame_, 1);
    if (length > maxBytes_ - received_) throw BudgetError("a streamed answer too large");
    frame_.clear();
    end_.emplace(id_, static_cast<std::size_t>(length), &tables_);
    return;
  }
  auto s = ReadAt<std::uint32_t>(frame_, 1);
  if (tag == FrameTag::Stream) {
    auto columns = static_cast<std::uint8_t>(frame_[5]);
    if (!headerRead_) {
      // Streams must be declared as 0, 1, 2 and so on, so that s indexes both streams_ and
      // tables_.
      if (s != streams_.size()) throw DecodeError("a stream out of order");
      if (s >= kMaxStreams) throw DecodeError("too many streams");
      if (columns == 0 || columns > kMaxStreamColumns) {
        throw DecodeError("a stream of no columns or of too many");
      }
      headerRead_ = true;
      frameWant_ = kStreamHeaderBytes + columns + sizeof(std::uint64_t);
      return;
    }
    Stream stream;
    auto table = Recordset::Create();
    for (std::size_t c = 0; c < columns; ++c) {
      auto kind = static_cast<std::uint8_t>(frame_[kStreamHeaderBytes + c]);
      if (!KnownKind(kind)) throw DecodeError("a streamed column of no known kind");
      stream.kinds.push_back(static_cast<BinaryKind>(kind));
      stream.rowBytes += WidthOf(stream.kinds.back());
      table->AppendField(std::to_string(c), StreamedFieldType(stream.kinds.back()),
                         static_cast<std::int32_t>(WidthOf(stream.kinds.back())));
    }
    stream.dateDouble = stream.kinds == std::vector{BinaryKind::Date, BinaryKind::Double};
    table->Open();
    // Room for the rows hinted, as far as the bytes still allowed can bring
    // them: a row costs its values and at least one bit per column.
    auto hint = ReadAt<std::uint64_t>(frame_, kStreamHeaderBytes + columns);
    // reservedBytes_ adds up over the streams, so they share one allowance instead of each
    // claiming all of maxBytes_. With 1,000,000 bytes and rows of 16, the first stream gets at
    // most 1,000,000 / 17 = 58,823 rows; that charges 999,991 bytes, and a like second stream
    // reserves none.
    auto affordable = (maxBytes_ - std::min(maxBytes_, reservedBytes_)) / (stream.rowBytes + 1);
    auto room = static_cast<std::size_t>(std::min<std::uint64_t>(hint, affordable));
    table->Reserve(room);
    reservedBytes_ += room * (stream.rowBytes + 1);
    streams_.push_back(std::move(stream));
    tables_.push_back(std::move(table));
    frame_.clear();
    return;
  }
  // A batch.
  if (s >= streams_.size() || !tables_[s]) throw DecodeError("a batch of a stream not declared");
  const auto& stream = streams_[s];
  auto rows = ReadAt<std::uint32_t>(frame_, 5);
  if (!headerRead_) {
    if (rows == 0 || rows > kMaxBatchRows) throw DecodeError("a batch of no rows or of too many");
    headerRead_ = true;
    // Each column has a null map of one bit per row, rounded up to bytes: 10 rows of Date and
    // Double take 9 + 2 * 2 + 10 * 16 = 173 bytes.
    frameWant_ =
        kBatchHeaderBytes + stream.kinds.size() * ((rows + 7) / 8) + rows * stream.rowBytes;
    return;
  }
  TakeBatch();
  // Only now, as TakeBatch points into frame_; once empty, it makes TakeFrame read the next byte
  // as a tag.
  frame_.clear();
}

void StreamAnswerReader::TakeBatch() {
  auto s = ReadAt<std::uint32_t>(frame_, 1);
  auto rows = ReadAt<std::uint32_t>(frame_, 5);
  const auto& stream = streams_[s];
  auto& table = *tables_[s];
  // Where each column's null map and values start.
  std::vector<const char*> nulls, values;
  const char* at = frame_.data() + kBatchHeaderBytes;
  for (auto kind : stream.kinds) {
    nulls.push_back(at);
    at += (rows + 7) / 8;
    values.push_back(at);
    at += rows * WidthOf(kind);
  }
  // Lowest bit first: row 10 is bit 2 of byte 1. A null cell keeps its slot among the values, so
  // row r is found at r * width either way.
  auto isNull = [&](std::size_t c, std::size_t r) { return (nulls[c][r / 8] >> (r % 8)) & 1; };
  std::vector<Variant> row(stream.kinds.size());
  for (std::size_t r = 0; r < rows; ++r) {
    if (stream.dateDouble) {
      double serial = 0, value = 0;
      if (!isNull(0, r)) std::memcpy(&serial, values[0] + r * 8, 8);
      std::memcpy(&value, values[1] + r * 8, 8);
      // AppendDateDoubleRow takes a plain Date, so a row whose date is null goes in as Variants.
      if (isNull(0, r)) {
        row[0] = Variant::Null();
        row[1] = isNull(1, r) ? Variant::Null() : Variant(value);
        table.AppendRow(row);
      } else {
        detail::AppendDateDoubleRow(table, Date(serial),
                                    isNull(1, r) ? std::nullopt : std::optional(value));
      }
      continue;
    }
    for (std::size_t c = 0; c < stream.kinds.size(); ++c) {
      auto width = WidthOf(stream.kinds[c]);
      row[c] =
          isNull(c, r) ? Variant::Null() : BinaryCellValue(stream.kinds[c], values[c] + r * width);
    }
    table.AppendRow(row);
  }
  rowsReceived_ += rows;
}

Response StreamAnswerReader::Finish() {
  // end_ exists only once a whole End header has arrived, so a body cut before that point stops
  // here.
  if (!end_) throw DecodeError("a streamed answer ended early");
  return end_->Finish();
}

}  // namespace kiv::wire
