// The request parameters the portal understands, read from the ParamName /
// ParamValue rows of one request. Names compare without regard to letter
// case; other names are ignored; an empty value means "not given".
//
//   STARTDATETIME  UTC "yyyy-mm-dd hh:mm:ss" (or "yyyy-mm-dd"); first time
//                  included. Default: the earliest data.
//   ENDDATETIME    the same; last time included. Default: the latest data.
//   INTERVAL       seconds, a whole number >= 0; > 0 aggregates time series
//                  and counts alarms per interval, aligned to whole
//                  multiples of the interval since 1970-01-01 UTC.
//   AGGREGATE      AVG (default), MIN, MAX, SUM, COUNT, FIRST, LAST.
//   MAXROWS        the most rows a result table holds, a whole number >= 1;
//                  the earliest rows are kept. Default and upper bound: the
//                  portal's limit.
//
// A value that cannot be read raises kInvalidArgument naming the parameter.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kiv::portal {

enum class Aggregate { Avg, Min, Max, Sum, Count, First, Last };

struct RequestParameters {
  std::int64_t start = std::numeric_limits<std::int64_t>::min();
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  std::int64_t interval = 0;
  Aggregate aggregate = Aggregate::Avg;
  std::size_t maxRows = 0;
};

using ParameterRows = std::vector<std::pair<std::string, std::string>>;

RequestParameters ReadRequestParameters(const ParameterRows& rows, std::size_t portalMaxRows);

}  // namespace kiv::portal
