// Date-times as people type them: local "yyyy-mm-dd[ hh:mm[:ss]]" or ISO
// 8601 with "Z" or an offset. kiv reads --start and --end with it, and
// kiv-portal import the times of a history file.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kiv::detail {

struct TypedTime {
  std::chrono::sys_seconds utc;
  // The same time as a local wall-clock time.
  std::chrono::sys_seconds local;
  // A local time in the hour that repeats at the end of daylight-saving time
  // stands for its daylight-time occurrence (only with an offset; a local
  // text there is read as standard time).
  bool daylight = false;
  bool hasOffset = false;
};

// "yyyy-mm-dd", optionally followed by " " or "T" and "hh:mm[:ss[.f...]]"
// (fractions of a second are dropped) and then, for ISO 8601, "Z", "+hh:mm",
// "+hhmm" or "+hh" (or "-"). Without an offset the text is local time in the
// computer's zone. nullopt for anything else.
std::optional<TypedTime> ReadTypedTime(std::string_view text);

}  // namespace kiv::detail
