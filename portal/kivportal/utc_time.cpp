/*
 * Converts between seconds since 1970, portal date-time text and Date serials by splitting a time
 * into a whole day and the seconds within it, with kUnixEpochDay shifting between the two day
 * counts.
 */
#include "utc_time.hpp"

#include <cmath>

#include "core/calendar.hpp"
#include "core/date_text.hpp"

namespace kiv::portal {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 1970-01-01 as a day number of the core calendar (days since 1899-12-30).
constexpr std::int64_t kUnixEpochDay = 25569;

}  // namespace

std::optional<std::int64_t> ParseUtcText(std::string_view text) {
  const auto parts = detail::ReadPortalDateTimeText(text);
  if (!parts) return std::nullopt;
  const std::int64_t days =
      detail::DayNumber(parts->year, parts->month, parts->day) - kUnixEpochDay;
  return days * kSecondsPerDay + parts->hour * 3600 + parts->minute * 60 + parts->second;
}

std::string FormatUtcText(std::int64_t seconds) {
  // Rounds toward the earlier day, since plain division would take -1 to day 0 and leave a
  // negative rest. Here -1 gives day -1 and rest 86399, which is 1969-12-31 23:59:59.
  std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  std::int64_t rest = seconds - days * kSecondsPerDay;
  DateParts parts;
  detail::CivilFromDayNumber(days + kUnixEpochDay, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(rest / 3600);
  parts.minute = static_cast<int>(rest / 60 % 60);
  parts.second = static_cast<int>(rest % 60);
  std::string text;
  detail::AppendPortalDateTimeText(text, parts);
  return text;
}

Date DateFromSeconds(std::int64_t seconds) {
  std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  std::int64_t rest = seconds - days * kSecondsPerDay;
  double day = static_cast<double>(kUnixEpochDay) + static_cast<double>(days);
  double fraction = static_cast<double>(rest) / kSecondsPerDay;
  // Below 0 the fraction is subtracted, because the serial's whole part names the day: day -2 at
  // 06:00 is -2.25, not -1.75.
  return Date(day >= 0 ? day + fraction : day - fraction);
}

std::int64_t SecondsFromDate(Date date) {
  // Day numbers below 0 still count the time of day forward from midnight.
  double serial = date.Serial();
  double day = std::trunc(serial);
  double fraction = std::fabs(serial - day);
  // Rounding may reach 86400, which the sum below carries into midnight of the next day.
  auto daySeconds = static_cast<std::int64_t>(std::llround(fraction * kSecondsPerDay));
  return (static_cast<std::int64_t>(day) - kUnixEpochDay) * kSecondsPerDay + daySeconds;
}

}  // namespace kiv::portal
