/*
 * Converts between serial dates, which count days from 1899-12-30, and the time points of
 * std::chrono. Both directions pass through a linear count that grows evenly across day zero, then
 * shift it by kUnixEpoch. Dates outside the calendar raise an invalid argument, and dates that
 * system_clock cannot hold raise an overflow.
 */
#include "kiv/chrono.hpp"

#include <cmath>
#include <cstdint>

#include "core/calendar.hpp"
#include "kiv/error.hpp"
#include "time/linear_time.hpp"

namespace kiv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// 1970-01-01 in seconds since 1899-12-30.
constexpr std::int64_t kUnixEpoch = 25569 * detail::kSecondsPerDay;
constexpr double kMillisecondsPerDay = 86'400'000.0;

// Both bounds are open and a day wide of the calendar, because serials carry a time of day. Below
// zero that fraction points away from zero, so times on the first day run down towards kFirstDay -
// 1. NaN and infinities are refused first.
void CheckCalendar(Date date) {
  const double serial = date.Serial();
  if (!std::isfinite(serial) || serial <= static_cast<double>(detail::kFirstDay - 1) ||
      serial >= static_cast<double>(detail::kLastDay + 1)) {
    RaisePlatformError(ErrorNumber::kInvalidArgument);
  }
}

}  // namespace

system_clock::time_point ToTimePoint(Date date) {
  CheckCalendar(date);
  const auto since_epoch = milliseconds(
      std::llround(detail::LinearDays(date) * kMillisecondsPerDay) - kUnixEpoch * 1000);
  constexpr auto kMax = std::chrono::duration_cast<milliseconds>(system_clock::duration::max());
  constexpr auto kMin = std::chrono::duration_cast<milliseconds>(system_clock::duration::min());
  // The range is compared in milliseconds before the time point is built, since converting to a
  // finer clock unit could overflow.
  if (since_epoch > kMax || since_epoch < kMin) RaisePlatformError(ErrorNumber::kOverflow);
  return system_clock::time_point(since_epoch);
}

std::chrono::sys_seconds ToSysSeconds(Date date) {
  CheckCalendar(date);
  // Halves round forward in time, as Date::Parts rounds the time of day.
  const double linear = detail::LinearDays(date) * static_cast<double>(detail::kSecondsPerDay);
  return std::chrono::sys_seconds(
      seconds(static_cast<std::int64_t>(std::floor(linear + 0.5)) - kUnixEpoch));
}

Date ToDate(system_clock::time_point time) {
  // Whole seconds and the rest apart, so the double keeps the sub-second part.
  const auto whole = std::chrono::floor<seconds>(time);
  const std::int64_t linear = whole.time_since_epoch().count() + kUnixEpoch;
  const std::int64_t day = detail::FloorDiv(linear, detail::kSecondsPerDay);
  const double rest = std::chrono::duration<double>(time - whole).count();
  const double second_of_day = static_cast<double>(linear - day * detail::kSecondsPerDay) + rest;
  return detail::FromLinearDays(static_cast<double>(day) +
                                second_of_day / static_cast<double>(detail::kSecondsPerDay));
}

Date ToDate(std::chrono::sys_seconds time) {
  // The limits are moved to the Unix epoch at compile time, so count is tested before kUnixEpoch
  // is added and that sum cannot overflow.
  constexpr std::int64_t kFirst = detail::kFirstDay * detail::kSecondsPerDay - kUnixEpoch;
  constexpr std::int64_t kEnd = (detail::kLastDay + 1) * detail::kSecondsPerDay - kUnixEpoch;
  const std::int64_t count = time.time_since_epoch().count();
  if (count < kFirst || count >= kEnd) RaisePlatformError(ErrorNumber::kInvalidArgument);
  return detail::FromLinearSeconds(count + kUnixEpoch);
}

}  // namespace kiv
