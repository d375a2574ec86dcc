#include "wire/row_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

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

// Writes what it is handed on a thread of its own, one piece behind the
// caller, so that the store is read while the socket takes the batch before.
// It holds one piece at a time besides the one it writes.
class RowStreams::Writer {
 public:
  explicit Writer(const Write& write) : write_(write), thread_([this] { Run(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Takes bytes (leaving an emptied buffer of its own in their place) once
  // the piece before has been taken up; false once a write has failed.
  bool Queue(std::string& bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_ || failed_; });
    if (failed_) return false;
    pending_.swap(bytes);
    bytes.clear();
    full_ = true;
    changed_.notify_all();
    return true;
  }
  // Waits until all it took is written; false if a write failed.
  bool Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (!full_ && !busy_) || failed_; });
    return !failed_;
  }

 private:
  void Run() {
    std::string piece;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return full_ || stop_; });
      if (stop_) return;
      piece.swap(pending_);
      full_ = false;
      busy_ = true;
      changed_.notify_all();
      lock.unlock();
      bool written = write_(piece);
      lock.lock();
      busy_ = false;
      if (!written) failed_ = true;
      changed_.notify_all();
    }
  }

  const Write& write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool full_ = false;
  bool busy_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

RowStreams::RowStreams(Write write) : write_(std::move(write)) {
  Put(kStreamMagic);
}

RowStreams::~RowStreams() = default;

void RowStreams::Put(std::string_view bytes) {
  if (writer_) {
    std::string piece(bytes);
    if (!writer_->Queue(piece)) throw CallAbandoned();
    return;
  }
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
  // The first batch goes out at once (a small answer has but one); from
  // the second on, the writer sends each while the next is read.
  if (!writer_ && batches_++ > 0) writer_ = std::make_unique<Writer>(write_);
  frame_.clear();
  Append(frame_, FrameTag::Batch);
  Append(frame_, stream);
  Append(frame_, static_cast<std::uint32_t>(batch.Rows()));
  if (writer_) {
    for (std::size_t c = 0; c < batch.Kinds().size(); ++c) {
      frame_.append(batch.Nulls(c));
      frame_.append(batch.Values(c));
    }
    if (!writer_->Queue(frame_)) throw CallAbandoned();
  } else {
    // The columns as they are, without a copy of the whole frame.
    Put(frame_);
    for (std::size_t c = 0; c < batch.Kinds().size(); ++c) {
      Put(batch.Nulls(c));
      Put(batch.Values(c));
    }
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
  // The answer's pieces are made on this thread, once the rows are out.
  if (writer_) {
    if (!writer_->Drain()) throw CallAbandoned();
    writer_.reset();
  }
  std::string piece(std::size_t{1} << 18, '\0');
  for (std::size_t offset = 0; offset < answer.Size();) {
    auto n = answer.Read(offset, piece.data(), piece.size());
    Put({piece.data(), n});
    offset += n;
  }
}

}  // namespace kiv::wire
