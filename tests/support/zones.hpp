// Fixed zones and a fixed clock for the time tests, so that no test depends
// on the machine's own zone or time.
#pragma once

#include <optional>

#include "kiv/time_zone.hpp"

namespace kiv::testing {

inline TransitionRule MonthRule(int month, int week, int hour) {
  TransitionRule rule;
  rule.form = TransitionRule::Form::kMonthWeekDay;
  rule.month = month;
  rule.week = week;
  rule.dayOfWeek = 0;
  rule.seconds = hour * 3600;
  return rule;
}

// CET-1CEST,M3.5.0,M10.5.0/3
inline TimeZoneInformation CentralEurope() {
  return {-60, -60, MonthRule(10, 5, 3), MonthRule(3, 5, 2)};
}
// EST5EDT,M3.2.0,M11.1.0
inline TimeZoneInformation UsEastern() {
  return {300, -60, MonthRule(11, 1, 2), MonthRule(3, 2, 2)};
}
// AEST-10AEDT,M10.1.0,M4.1.0/3: daylight time across the turn of the year.
inline TimeZoneInformation Sydney() {
  return {-600, -60, MonthRule(4, 1, 3), MonthRule(10, 1, 2)};
}
// JST-9
inline TimeZoneInformation Tokyo() {
  return {-540, 0, {}, {}};
}
inline TimeZoneInformation Utc() {
  return {};
}

// Every conversion in the scope uses the given zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const TimeZoneInformation& zone) { OverrideTimeZone(zone); }
  ~ScopedTimeZone() { OverrideTimeZone(std::nullopt); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
};

// UtcNow() returns the given UTC time in the scope.
class ScopedClock {
 public:
  explicit ScopedClock(Date utc) {
    OverrideClock([utc] { return utc; });
  }
  ~ScopedClock() { OverrideClock({}); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

inline Date At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return Date::FromParts(year, month, day, hour, minute, second);
}

}  // namespace kiv::testing
