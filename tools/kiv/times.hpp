// The times people type for --start and --end, read into what a request
// parameter takes (local date-time text or an "=" expression) and the UTC
// time they stand for, so that the two can be compared before asking.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kiv::cli {

// The accepted forms, for messages.
inline constexpr const char* kTimeForms =
    "local yyyy-mm-dd[ hh:mm[:ss]], ISO 8601 with Z or an offset (2026-12-22T06:00:00Z, "
    "2026-12-22T07:00+01:00) or an expression (=NOW()-1)";

struct RequestTime {
  // The parameter value: "yyyy-mm-dd hh:mm:ss" in local time, or the
  // expression as typed.
  std::string value;
  std::chrono::sys_seconds utc;
  // A local time in the hour that repeats at the end of daylight-saving time
  // is to be read as daylight time.
  bool daylight = false;
};

// Reads text given with option ("--start"); raises Failure with kExitUsage,
// naming the accepted forms, for anything else (also an expression that
// fails or gives no time).
RequestTime ReadRequestTime(const std::string& text, const std::string& option);

// The instant of an ISO 8601 time with "Z" or an offset; nullopt for any
// other text.
std::optional<std::chrono::sys_seconds> ReadExactTime(const std::string& text);

}  // namespace kiv::cli
