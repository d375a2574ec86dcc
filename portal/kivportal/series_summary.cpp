/*
 * Reduces a time-ordered series to one result per interval. IntervalFolder rounds each time down
 * to its interval with FloorTo, gathers samples or ready summaries in one SeriesSummary, and emits
 * and clears it when a time of another interval comes. Nothing else marks the end of the input, so
 * the caller must call Finish to get the last interval.
 */
#include "series_summary.hpp"

#include <algorithm>
#include <utility>

namespace kiv::portal {

void SeriesSummary::Add(const Sample& sample) {
  ++samples;
  if (sample.null) return;
  if (values == 0) first = min = max = sample.value;
  last = sample.value;
  min = std::min(min, sample.value);
  max = std::max(max, sample.value);
  sum.Add(sample.value);
  ++values;
}

// The order of the two matters: first stays this one's and last becomes later's. A later stretch
// of Null samples alone only raises samples.
void SeriesSummary::Merge(const SeriesSummary& later) {
  samples += later.samples;
  if (later.values == 0) return;
  if (values == 0) {
    first = later.first;
    min = later.min;
    max = later.max;
  } else {
    // std::min and std::max keep the earlier of equal values, as Add does.
    min = std::min(min, later.min);
    max = std::max(max, later.max);
  }
  last = later.last;
  sum.Merge(later.sum);
  values += later.values;
}

void SeriesSummary::Clear() {
  samples = values = 0;
  first = last = min = max = 0;
  sum.Clear();
}

Sample SeriesSummary::Result(Aggregate aggregate, std::int64_t time) const {
  Sample out{time, 0.0, false};
  if (aggregate == Aggregate::Count) {
    out.value = static_cast<double>(values);
    return out;
  }
  if (values == 0) {
    out.null = true;
    return out;
  }
  switch (aggregate) {
    case Aggregate::Avg:
      out.value = sum.Value() / static_cast<double>(values);
      break;
    case Aggregate::Min:
      out.value = min;
      break;
    case Aggregate::Max:
      out.value = max;
      break;
    case Aggregate::Sum:
      out.value = sum.Value();
      break;
    case Aggregate::First:
      out.value = first;
      break;
    case Aggregate::Last:
      out.value = last;
      break;
    case Aggregate::Count:
      break;
  }
  return out;
}

std::int64_t FloorTo(std::int64_t time, std::int64_t width) {
  std::int64_t bucket = time / width;
  // Division rounds toward zero, which is one bucket too high for a negative time with a
  // remainder: -1 with width 60 gives 0, lowered to -1, hence -60. A time of -60 has no remainder
  // and stays.
  if (time % width != 0 && time < 0) --bucket;
  return bucket * width;
}

IntervalFolder::IntervalFolder(const RequestParameters& parameters,
                               std::function<void(const Sample&)> emit)
    : interval_(parameters.interval),
      aggregate_(parameters.aggregate),
      maxRows_(parameters.maxRows),
      emit_(std::move(emit)) {}

// A time of another interval closes the one before it. With interval 60, times 10 and 50 share
// bucket 0, and time 70 emits that bucket, stamped 0, before its own sample is added.
bool IntervalFolder::Enter(std::int64_t time) {
  if (full_) return false;
  auto bucket = FloorTo(time, interval_);
  if (bucket_ && *bucket_ != bucket) {
    emit_(summary_.Result(aggregate_, *bucket_));
    summary_.Clear();
    if (++count_ >= maxRows_) {
      full_ = true;
      return false;
    }
  }
  bucket_ = bucket;
  last_ = time;
  return true;
}

bool IntervalFolder::Add(const Sample& sample) {
  if (!Enter(sample.time)) return false;
  summary_.Add(sample);
  return true;
}

bool IntervalFolder::Add(std::int64_t time, const SeriesSummary& summary) {
  if (!Enter(time)) return false;
  summary_.Merge(summary);
  return true;
}

std::size_t IntervalFolder::Finish() {
  if (bucket_ && !full_ && count_ < maxRows_) {
    emit_(summary_.Result(aggregate_, *bucket_));
    ++count_;
  }
  bucket_.reset();
  return count_;
}

}  // namespace kiv::portal
