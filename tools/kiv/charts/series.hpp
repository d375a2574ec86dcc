// The time series of a data request, as the charts draw them: a name, a
// unit and samples at UTC times.
#pragma once

#include <string>
#include <vector>

#include "kiv/recordset.hpp"

namespace kiv::charts {

struct Sample {
  // Seconds since 1970-01-01 00:00 UTC.
  double time = 0;
  // NaN where the table has no number (the line has a gap there).
  double value = 0;
};

struct Series {
  std::string name;
  // The attribute's unit ("m3/h"); empty when it has none.
  std::string unit;
  std::vector<Sample> samples;
};

// The numbers of the samples that have one, in time order.
std::vector<double> Values(const Series& series);

// Every numeric column of a result table with a time column ("DateTime", else
// the first date column) as a series named after its column, without a unit;
// none for a table without times. The table's times are UTC (the request ran
// in UTC), so that each names one instant also where the local clock repeats
// an hour.
std::vector<Series> SeriesOfTable(Recordset& table);

}  // namespace kiv::charts
