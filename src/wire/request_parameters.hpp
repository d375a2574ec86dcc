// The request parameters the portal reads from the ParamName / ParamValue
// rows of a request (names compare without regard to letter case), with the
// type a client gives them and the text form of their times. The client
// library, the portal, the Python package and the viewer all spell them from
// here: python/kivclient/request_parameters.py and
// portal/viewer/web/src/request_parameters.js are copies that a test holds to
// this list.
#pragma once

#include <array>
#include <string_view>

#include "core/date_text.hpp"

namespace kiv::wire {

struct RequestParameterInfo {
  std::string_view name;
  // The name of the type in the portal's data_types (Long, String, DateTime).
  std::string_view type;
};

inline constexpr std::string_view kStartDateTime = "STARTDATETIME";
inline constexpr std::string_view kEndDateTime = "ENDDATETIME";
inline constexpr std::string_view kInterval = "INTERVAL";
inline constexpr std::string_view kAggregate = "AGGREGATE";
inline constexpr std::string_view kMaxRows = "MAXROWS";

inline constexpr std::array<RequestParameterInfo, 5> kRequestParameters{{
    {kStartDateTime, "DateTime"},  // the first time included
    {kEndDateTime, "DateTime"},    // the last time included
    {kInterval, "Long"},           // seconds per aggregated row; 0: raw samples
    {kAggregate, "String"},        // one of kAggregates
    {kMaxRows, "Long"},            // the most rows of a result table
}};

// AGGREGATE's values; AVG is the default.
inline constexpr std::array<std::string_view, 7> kAggregates{"AVG",   "MIN",   "MAX", "SUM",
                                                             "COUNT", "FIRST", "LAST"};

// How STARTDATETIME and ENDDATETIME travel: a UTC date and time (the portal
// also reads a date alone), written and read by core/date_text.hpp.
inline constexpr std::string_view kUtcTextForm = detail::kDateTimeTextForm;

}  // namespace kiv::wire
