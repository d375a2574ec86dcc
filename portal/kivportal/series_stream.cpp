#include "series_stream.hpp"

#include "utc_time.hpp"

namespace kiv::portal {
namespace {

const std::vector<wire::BinaryKind> kSeriesKinds{wire::BinaryKind::Date, wire::BinaryKind::Double};
// Rows of a batch: 256 KiB of values, about a millisecond's read. Smaller
// than the blocks the daemon's allocator maps on their own, so the pieces
// of each batch reuse its heap, and the client's first rows come at once.
constexpr std::size_t kBatchRows = 16384;

}  // namespace

SeriesStream::SeriesStream(wire::RowStreams& streams, std::size_t rowsAtMost)
    : streams_(streams),
      stream_(streams.Begin(kSeriesKinds, rowsAtMost)),
      batch_(kSeriesKinds, kBatchRows) {}

void SeriesStream::Add(const Sample& sample) {
  auto date = DateFromSeconds(sample.time);
  batch_.Set(0, &date);
  if (sample.null) {
    batch_.SetNull(1);
  } else {
    batch_.Set(1, &sample.value);
  }
  batch_.EndRow();
  if (batch_.Full()) streams_.Send(stream_, batch_);
}

void SeriesStream::Finish(RecordsetPtr table) {
  streams_.Send(stream_, batch_);
  streams_.Name(std::move(table), stream_);
}

}  // namespace kiv::portal
