// Conversions for one zone, with the transitions of the last year used kept,
// so that a walk over many times of one year computes them once, and the run
// of equal offset the last UTC time fell in, so that a walk over times in
// order only compares each with the run's ends.
#pragma once

#include <cstdint>
#include <optional>

#include "kiv/time_zone.hpp"

namespace kiv::detail {

// True when the rule's fields are in range for its form (kNone is valid).
bool IsValidRule(const TransitionRule& rule);
// Local seconds (LinearSeconds) at which the rule takes effect in a year; the
// rule must be valid and not kNone.
std::int64_t TransitionSeconds(const TransitionRule& rule, int year);

class ZoneConverter {
 public:
  // A zone with an invalid rule is taken as one without daylight-saving time.
  explicit ZoneConverter(const TimeZoneInformation& zone);

  Date LocalToUtc(Date local, bool daylight);
  // Whole seconds; a time whose result would leave the years 100 to 9999
  // (or that is not a date) comes back unchanged.
  Date UtcToLocal(Date utc);
  bool IsDaylightAtUtc(std::int64_t utcSeconds);

 private:
  struct Year {
    std::int64_t start = 0;           // local seconds of January 1, 00:00
    std::int64_t end = 0;             // ... of the next January 1
    std::int64_t daylightStart = 0;   // local standard time
    std::int64_t standardStart = 0;   // local daylight time
    bool daylightInsideYear = false;  // start and end on different days, start first
  };
  // UTC seconds [from, until) over which local time is UTC minus bias.
  struct Run {
    std::int64_t from = 0;
    std::int64_t until = 0;
    std::int64_t bias = 0;
  };
  const Year& YearOf(std::int64_t localSeconds);
  const Run& RunAtUtc(std::int64_t utcSeconds);
  bool IsDaylightAtLocal(std::int64_t localSeconds, bool daylight);

  TimeZoneInformation zone_;
  bool hasDaylight_ = false;
  std::optional<Year> year_;
  Run run_;  // empty until the first UTC time
};

}  // namespace kiv::detail
