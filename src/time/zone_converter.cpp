/*
 * Converts between UTC and one zone's local time, with UTC = local + bias, the bias being in
 * minutes. Transition rules become local seconds per year, which YearOf caches for both
 * directions. LocalToUtc decides on daylight time from the wall clock and a flag for the repeated
 * hour; UtcToLocal looks up a run of constant offset that RunAtUtc builds and keeps. Both caches
 * change during conversions, so a converter must not be shared between threads without a lock.
 */
#include "time/zone_converter.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/calendar.hpp"
#include "time/linear_time.hpp"

namespace kiv::detail {
namespace {

using Form = TransitionRule::Form;

// The calendar's range is half open: kFirstSecond belongs to it, kEndSecond is the first second
// after it.
constexpr std::int64_t kFirstSecond = kFirstDay * kSecondsPerDay;
constexpr std::int64_t kEndSecond = (kLastDay + 1) * kSecondsPerDay;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The rule must have passed IsValidRule, since nothing is checked again here.
std::int64_t TransitionDay(const TransitionRule& rule, int year) {
  const std::int64_t january1 = DayNumber(year, 1, 1);
  switch (rule.form) {
    case Form::kJulian:
      // This form does not count February 29, so day 60 is March 1 in every year; in a leap year
      // days from 60 on move one further.
      return january1 + rule.day - 1 + (IsLeapYear(year) && rule.day >= 60 ? 1 : 0);
    case Form::kDayOfYear:
      // Counted from 0 with February 29 included, so day 365 of a common year is January 1 of the
      // next.
      return january1 + rule.day;
    default:
      break;
  }
  const std::int64_t first = DayNumber(year, rule.month, 1);
  const int w = WeekdayOfDay(first);
  const int t = rule.dayOfWeek + 1;
  // f is the date of the month's first wanted weekday, with w and t both numbered 1 to 7. If the
  // month begins on w = 6 and t = 1, f is 1 - 6 + 8 = 3, and week 2 gives day 10.
  const int f = w > t ? t - w + 8 : t - w + 1;
  int day = (rule.week - 1) * 7 + f;
  // Week 5 means the last such weekday. With f = 3 the day is 31, which stands in a month of 31
  // days and becomes 24 in one of 30. Weeks 1 to 4 reach day 28 at most and need no correction.
  if (rule.week == 5) {
    while (day > DaysInMonth(year, rule.month)) day -= 7;
  }
  return first + day - 1;
}

}  // namespace

bool IsValidRule(const TransitionRule& rule) {
  constexpr std::int32_t kMaxSeconds = 167 * 3600 + 59 * 60 + 59;
  if (rule.form != Form::kNone && (rule.seconds < -kMaxSeconds || rule.seconds > kMaxSeconds)) {
    return false;
  }
  switch (rule.form) {
    case Form::kNone:
      return true;
    case Form::kMonthWeekDay:
      return rule.month >= 1 && rule.month <= 12 && rule.week >= 1 && rule.week <= 5 &&
             rule.dayOfWeek >= 0 && rule.dayOfWeek <= 6;
    case Form::kJulian:
      return rule.day >= 1 && rule.day <= 365;
    case Form::kDayOfYear:
      return rule.day >= 0 && rule.day <= 365;
  }
  return false;
}

// rule.seconds may be negative or exceed a day, so the result can fall on a day other than the
// rule's own.
std::int64_t TransitionSeconds(const TransitionRule& rule, int year) {
  return TransitionDay(rule, year) * kSecondsPerDay + rule.seconds;
}

ZoneConverter::ZoneConverter(const TimeZoneInformation& zone) : zone_(zone) {
  // YearOf is reached only while this is true, so it computes transitions from rules that passed
  // the check.
  hasDaylight_ =
      zone.HasDaylightTime() && IsValidRule(zone.standardRule) && IsValidRule(zone.daylightRule);
}

// The reference points into the one-year cache, and a call for another year overwrites it.
const ZoneConverter::Year& ZoneConverter::YearOf(std::int64_t localSeconds) {
  if (year_ && localSeconds >= year_->start && localSeconds < year_->end) return *year_;
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDayNumber(FloorDiv(localSeconds, kSecondsPerDay), year, month, day);
  Year y;
  y.start = DayNumber(year, 1, 1) * kSecondsPerDay;
  y.end = DayNumber(year + 1, 1, 1) * kSecondsPerDay;
  y.daylightStart = TransitionSeconds(zone_.daylightRule, year);
  y.standardStart = TransitionSeconds(zone_.standardRule, year);
  // False when daylight time spans the new year, as with a start in October and an end in April,
  // and also when both transitions fall on one day.
  y.daylightInsideYear =
      FloorDiv(y.standardStart, kSecondsPerDay) - FloorDiv(y.daylightStart, kSecondsPerDay) > 0;
  return year_.emplace(y);
}

bool ZoneConverter::IsDaylightAtLocal(std::int64_t localSeconds, bool daylight) {
  const Year& y = YearOf(localSeconds);
  const std::int64_t sinceStandard = localSeconds - y.standardStart;
  const std::int64_t sinceDaylight = localSeconds - y.daylightStart;
  bool inDaylight = y.daylightInsideYear ? (sinceStandard < 0 && sinceDaylight >= 0)
                                         : (sinceStandard < 0 || sinceDaylight >= 0);
  // With a daylightBias of -60, repeated is -3600: the hour before standardStart occurs twice. If
  // standard time starts at 02:00, 01:30 gives sinceStandard = -1800 and counts as daylight time
  // only when the flag says so.
  const std::int64_t repeated = std::int64_t{zone_.daylightBias} * 60;
  if (inDaylight && repeated <= sinceStandard && sinceStandard < 0 && !daylight) {
    inDaylight = false;
  }
  return inDaylight;
}

Date ZoneConverter::LocalToUtc(Date local, bool daylight) {
  const double days = LinearDays(local);
  if (!std::isfinite(days)) return local;
  std::int32_t offset = zone_.bias;
  const double seconds = days * static_cast<double>(kSecondsPerDay);
  const bool inCalendar =
      seconds >= static_cast<double>(kFirstSecond) && seconds < static_cast<double>(kEndSecond);
  if (hasDaylight_ && inCalendar &&
      IsDaylightAtLocal(static_cast<std::int64_t>(std::floor(seconds)), daylight)) {
    offset += zone_.daylightBias;
  }
  // A time to the whole second stays one, exactly as Date::FromParts makes it.
  const double whole = std::nearbyint(seconds);
  // Integer arithmetic keeps whole seconds exact, where adding offset / 1440.0 could leave a
  // rounding error. Times with a fraction, or outside the calendar, take the day arithmetic below.
  if (inCalendar && std::fabs(seconds - whole) < 1e-3) {
    return FromLinearSeconds(static_cast<std::int64_t>(whole) + std::int64_t{offset} * 60);
  }
  return FromLinearDays(days + offset / 1440.0);
}

bool ZoneConverter::IsDaylightAtUtc(std::int64_t utcSeconds) {
  if (!hasDaylight_) return false;
  const std::int64_t standardBias = std::int64_t{zone_.bias} * 60;
  const std::int64_t daylightBias = standardBias + std::int64_t{zone_.daylightBias} * 60;
  const Year& y = YearOf(utcSeconds - standardBias);
  // Daylight time starts by the standard clock and ends by the daylight clock, so each transition
  // takes the other's bias. With biases 300 and -60, a start at 02:00 is 07:00 UTC and an end at
  // 02:00 is 06:00 UTC.
  const std::int64_t daylightStart = y.daylightStart + standardBias;
  const std::int64_t standardStart = y.standardStart + daylightBias;
  return y.daylightInsideYear ? (utcSeconds >= daylightStart && utcSeconds < standardStart)
                              : (utcSeconds < standardStart || utcSeconds >= daylightStart);
}

const ZoneConverter::Run& ZoneConverter::RunAtUtc(std::int64_t utcSeconds) {
  if (utcSeconds >= run_.from && utcSeconds < run_.until) return run_;
  const std::int64_t standardBias = std::int64_t{zone_.bias} * 60;
  // Without daylight time one run covers the whole range, so later calls end at the first
  // comparison.
  if (!hasDaylight_) return run_ = {INT64_MIN, INT64_MAX, standardBias};
  const std::int64_t daylightBias = standardBias + std::int64_t{zone_.daylightBias} * 60;
  // Within the UTC span of the year that IsDaylightAtUtc picks, the offset
  // changes only at the two transitions.
  const Year& y = YearOf(utcSeconds - standardBias);
  Run run{y.start + standardBias, y.end + standardBias, standardBias};
  for (const std::int64_t change :
       {y.daylightStart + standardBias, y.standardStart + daylightBias}) {
    // Narrows the year's span to the latest change at or before the time and the earliest after
    // it. The order of the two transitions does not matter, so daylight time across the new year
    // works too.
    if (change <= utcSeconds && change > run.from) run.from = change;
    if (change > utcSeconds && change < run.until) run.until = change;
  }
  if (IsDaylightAtUtc(utcSeconds)) run.bias = daylightBias;
  return run_ = run;
}

Date ZoneConverter::UtcToLocal(Date utc) {
  const double days = LinearDays(utc);
  const double limit = static_cast<double>(kEndSecond / kSecondsPerDay) + 1;
  // A coarse bound that keeps the conversion to integer seconds in range; the exact calendar
  // limits are tested on the local result below.
  if (!std::isfinite(days) || std::fabs(days) > limit * 2) return utc;
  const std::int64_t seconds = LinearSeconds(utc);
  const std::int64_t local = seconds - RunAtUtc(seconds).bias;
  if (local < kFirstSecond || local >= kEndSecond) return utc;
  return FromLinearSeconds(local);
}

}  // namespace kiv::detail
