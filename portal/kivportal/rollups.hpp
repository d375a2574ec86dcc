// Rollups of the samples: per attribute, a summary (series_summary.hpp) of
// every minute and every hour that holds samples, kept up to date by each
// write of samples inside its transaction. A request whose interval is a
// whole number of minutes or hours is answered from them: whole buckets
// from their summaries, the partial buckets at both ends of the range from
// the samples, with the results the samples alone give.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kivportal.hpp"
#include "request_parameters.hpp"
#include "store.hpp"

namespace kiv::portal {

// The bucket widths in seconds, finest first; each divides the next.
inline constexpr std::array<std::int64_t, 2> kRollupWidths{60, 3600};

// The minutes that a write of samples touched.
class TouchedMinutes {
 public:
  void Add(std::int64_t time);
  // Sorted, without repeats.
  const std::vector<std::int64_t>& Starts();

 private:
  std::vector<std::int64_t> starts_;
  bool sorted_ = true;
};

// Recomputes the rollups of the touched minutes (and their hours) from the
// samples, inside the caller's transaction.
void RefreshRollups(Connection& connection, std::int64_t attributeId, TouchedMinutes& touched);
// The same for every bucket of [from, to), both multiples of the widest
// width: after samples went without a write (dropped partitions), or for
// all of an attribute's samples.
void RefreshRollupsBetween(Connection& connection, std::int64_t attributeId, std::int64_t from,
                           std::int64_t to);
// Recomputes the rollups before `before` of every attribute from the
// samples that are left, after partitions of samples were dropped.
void ForgetDroppedSamples(Connection& connection, std::int64_t before);
// Recomputes every rollup of the database from its samples and marks them
// complete; returns the attributes rolled up. Each attribute in a
// transaction of its own.
std::size_t RebuildRollups(Connection& connection);
// Whether the rollups hold every sample (false in a database that had
// samples before it had rollups, until RebuildRollups).
bool RollupsComplete(Connection& connection);

// The series aggregated per parameters (interval > 0) from the rollups,
// into out; false, with out untouched, when they cannot answer it exactly
// (an interval of no whole bucket, incomplete rollups, a bucket of an
// infinite or NaN value for any aggregate but COUNT).
bool ReadFromRollups(Connection& connection, std::int64_t attributeId,
                     const RequestParameters& parameters, std::vector<Sample>& out);

}  // namespace kiv::portal
