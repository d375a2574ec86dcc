// What every aggregate of a stretch of samples is computed from: their
// count, the non-Null values' count, first, last, least, greatest and exact
// sum. A summary of consecutive stretches merges into the summary of their
// union with the results that adding its samples one by one gives; the
// rollups keep one per bucket.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "exact_sum.hpp"
#include "kivportal.hpp"
#include "request_parameters.hpp"

namespace kiv::portal {

struct SeriesSummary {
  std::int64_t samples = 0;  // Null samples too
  std::int64_t values = 0;   // non-Null
  double first = 0, last = 0, min = 0, max = 0;
  ExactSum sum;

  void Add(const Sample& sample);
  // Adds the summary of a later stretch.
  void Merge(const SeriesSummary& later);
  void Clear();
  // The aggregate stamped with time: Null without values (0 for COUNT).
  Sample Result(Aggregate aggregate, std::int64_t time) const;
};

// time rounded down to a multiple of width (> 0), also before 1970.
std::int64_t FloorTo(std::int64_t time, std::int64_t width);

// Folds samples and summaries, in time order, into one result per interval
// (aligned to multiples of interval since 1970, stamped with its start),
// handing each to emit; at most maxRows results.
class IntervalFolder {
 public:
  IntervalFolder(const RequestParameters& parameters, std::function<void(const Sample&)> emit);
  // False once maxRows results were handed on: nothing more is taken.
  bool Add(const Sample& sample);
  bool Add(std::int64_t time, const SeriesSummary& summary);
  // Hands on the last interval's result; returns the results' count.
  std::size_t Finish();
  // The time of the last sample or summary taken.
  std::int64_t LastTime() const { return last_; }

 private:
  bool Enter(std::int64_t time);

  std::int64_t interval_;
  Aggregate aggregate_;
  std::size_t maxRows_;
  std::function<void(const Sample&)> emit_;
  std::optional<std::int64_t> bucket_;
  SeriesSummary summary_;
  std::size_t count_ = 0;
  std::int64_t last_ = 0;
  bool full_ = false;
};

}  // namespace kiv::portal
