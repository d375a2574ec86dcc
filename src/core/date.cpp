/*
 * Converts between calendar fields and a serial: whole days from 1899-12-30 with the time of day
 * as a fraction. FromParts carries fields that run over into the larger units, and Parts splits a
 * serial back, rounded to the second. Both raise an error outside the years 100 to 9999.
 */
#include <cmath>

#include "core/calendar.hpp"
#include "kiv/error.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where plain division rounds toward zero: -3600 / 86400 gives -1, so an hour before
// day 0 falls on day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

[[noreturn]] void OutOfRange() {
  RaisePlatformError(ErrorNumber::kInvalidArgument);
}

}  // namespace

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t months = static_cast<std::int64_t>(year) * 12 + (month - 1);
  const std::int64_t whole_year = FloorDiv(months, 12);
  // Far outside the calendar already: no field can bring it back.
  if (whole_year < -1'000'000 || whole_year > 1'000'000) OutOfRange();
  // Month 14 of 2004 becomes month 2 of 2005.
  const int month_of_year = static_cast<int>(months - whole_year * 12) + 1;
  const std::int64_t first = detail::DayNumber(whole_year, month_of_year, 1);
  const std::int64_t total = (first + day - 1) * kSecondsPerDay + std::int64_t{hour} * 3600 +
                             std::int64_t{minute} * 60 + second;
  const std::int64_t day_number = FloorDiv(total, kSecondsPerDay);
  if (day_number < detail::kFirstDay || day_number > detail::kLastDay) OutOfRange();
  const double fraction = static_cast<double>(total - day_number * kSecondsPerDay) /
                          static_cast<double>(kSecondsPerDay);
  const double whole = static_cast<double>(day_number);
  // Before day 0 the fraction counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
  return Date(day_number >= 0 ? whole + fraction : whole - fraction);
}

Date Date::FromParts(const DateParts& parts) {
  return FromParts(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
}

DateParts Date::Parts() const {
  // The lower bound lies a whole day out because -657434.75 is still the first day, at 18:00.
  if (!std::isfinite(serial_) || serial_ <= static_cast<double>(detail::kFirstDay - 1) ||
      serial_ >= static_cast<double>(detail::kLastDay + 1)) {
    OutOfRange();
  }
  const double whole = std::trunc(serial_);
  const double fraction = std::fabs(serial_ - whole);
  std::int64_t day_number = static_cast<std::int64_t>(whole);
  std::int64_t seconds = std::llround(fraction * static_cast<double>(kSecondsPerDay));
  // Less than half a second before midnight rounds to 86400, which is 00:00:00 of the next day and
  // may pass the last one.
  if (seconds >= kSecondsPerDay) {
    ++day_number;
    seconds -= kSecondsPerDay;
  }
  if (day_number > detail::kLastDay) OutOfRange();
  DateParts parts;
  detail::CivilFromDayNumber(day_number, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return parts;
}

}  // namespace kiv
