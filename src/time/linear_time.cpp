/*
 * Maps date serials to counts that rise steadily with time, and back, by mirroring the fraction of
 * a negative day; values from 0 on pass through unchanged. The seconds functions use the same
 * mapping.
 */
#include "time/linear_time.hpp"

#include <cmath>

namespace kiv::detail {

double LinearDays(Date date) {
  const double serial = date.Serial();
  if (serial >= 0 || !std::isfinite(serial)) return serial;
  const double whole = std::trunc(serial);
  // For -1.25, whole is -1 and the result is -1 + 0.25 = -0.75.
  return whole + (whole - serial);
}

Date FromLinearDays(double days) {
  if (days >= 0 || !std::isfinite(days)) return Date(days);
  const double whole = std::floor(days);
  return Date(whole - (days - whole));
}

std::int64_t LinearSeconds(Date date) {
  return std::llround(LinearDays(date) * static_cast<double>(kSecondsPerDay));
}

Date FromLinearSeconds(std::int64_t seconds) {
  const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
  const double fraction =
      static_cast<double>(seconds - day * kSecondsPerDay) / static_cast<double>(kSecondsPerDay);
  const double whole = static_cast<double>(day);
  // For -64800 seconds, day is -1 and fraction 0.25, giving serial -1.25.
  return Date(day >= 0 ? whole + fraction : whole - fraction);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact negative quotient is lowered by one.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  return a - FloorDiv(a, b) * b;
}

int WeekdayOfDay(std::int64_t dayNumber) {
  // Day 0, 1899-12-30, was a Saturday.
  return static_cast<int>(FloorMod(dayNumber + 6, 7)) + 1;
}

}  // namespace kiv::detail
