// Time-series samples: reading a range (raw or aggregated per interval),
// shaping it as a result table, and writing many samples at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiv/recordset.hpp"
#include "kivportal.hpp"
#include "request_parameters.hpp"
#include "store.hpp"

namespace kiv::portal {

// The series per parameters: raw, or aggregated per interval, from the
// rollups where they answer (rollups.hpp), else from the samples.
std::vector<Sample> ReadSeries(Connection& connection, std::int64_t attributeId,
                               const RequestParameters& parameters);
// The same from the samples alone (what the rollups' answers equal).
std::vector<Sample> ReadSeriesFromSamples(Connection& connection, std::int64_t attributeId,
                                          const RequestParameters& parameters);

// The series read straight into a table of "DateTime" (date) and a double
// column named valueName, one row per sample.
RecordsetPtr ReadSeriesTable(Connection& connection, std::int64_t attributeId,
                             const RequestParameters& parameters, const std::string& valueName);
// "DateTime" and one double column per series, named by names; one row per
// distinct time over all series, ascending; a series without a sample at a
// time leaves its cell Null.
RecordsetPtr CombinedSeriesTable(const std::vector<std::vector<Sample>>& series,
                                 const std::vector<std::string>& names);

// Writes count samples at start, start + step, ... with value(i), replacing
// samples at the same times, in one transaction of its own.
// The same inside the caller's transaction.
void InsertSamples(Connection& connection, std::int64_t attributeId, std::int64_t start,
                   std::int64_t step, std::int64_t count,
                   const std::function<double(std::int64_t)>& value);
void WriteSamples(Connection& connection, std::int64_t attributeId, std::int64_t start,
                  std::int64_t step, std::int64_t count,
                  const std::function<double(std::int64_t)>& value);
// Writes the samples, replacing samples at the same times, inside the
// caller's transaction.
void InsertSamples(Connection& connection, std::int64_t attributeId,
                   const std::vector<Sample>& samples);

}  // namespace kiv::portal
