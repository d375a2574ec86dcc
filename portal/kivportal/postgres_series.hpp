// Time series on PostgreSQL where the engine does the work: aggregates per
// interval computed by the server (one row per interval comes back, not
// every sample), and samples written in batches of one statement each.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "request_parameters.hpp"
#include "store.hpp"
#include "time_series.hpp"

namespace kiv::portal {

// The series aggregated per parameters.interval (> 0), as ReadSeries
// answers it: intervals aligned to whole multiples since 1970, each stamped
// with its start, Null samples skipped (an interval of Nulls only gives
// Null, or 0 for COUNT), at most parameters.maxRows intervals.
std::vector<Sample> AggregateInPostgres(Connection& connection, std::int64_t attributeId,
                                        const RequestParameters& parameters);

// The raw samples of the range of parameters (start to end, both included)
// in time order, at most limit, handed to add as they come from the server
// in the binary format, decoded where they arrive: up to 10,000 from one
// prepared statement; more by one binary COPY that streams them, so memory
// stays flat however many come. Returns their count.
std::size_t StreamRawSamplesFromPostgres(Connection& connection, std::int64_t attributeId,
                                         const RequestParameters& parameters, std::int64_t limit,
                                         const std::function<void(const Sample&)>& add);

// InsertSamples on PostgreSQL: the same rows, many per statement.
void InsertSamplesInPostgres(Connection& connection, std::int64_t attributeId, std::int64_t start,
                             std::int64_t step, std::int64_t count,
                             const std::function<double(std::int64_t)>& value);

}  // namespace kiv::portal
