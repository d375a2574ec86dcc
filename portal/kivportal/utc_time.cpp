/*
 * Converts whole seconds since 1970 to and from UTC text and Date serials, in each case by way of
 * a day count and a time of day. DaysFromCivil and CivilFromDays are inverses and do the calendar
 * arithmetic for text; the Date functions only shift between two day numberings. Times before 1970
 * still count their time of day forward from midnight.
 */
#include "utc_time.hpp"

#include <cmath>
#include <cstdio>

namespace kiv::portal {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr double kUnixEpochSerial = 25569.0;  // 1970-01-01 as a day number

// Years start in March here, so the leap day comes last and month lengths follow one formula. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
// gives 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Rounds down for negative z too, which keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Does no bounds check: the caller must know that at + count lies within text.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::int64_t> ParseUtcText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day)) {
    return std::nullopt;
  }
  if (text.size() == 19 &&
      (text[10] != ' ' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
       !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second))) {
    return std::nullopt;
  }
  // The month is checked before DaysInMonth uses it as an array index.
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
             kSecondsPerDay +
         hour * 3600 + minute * 60 + second;
}

std::string FormatUtcText(std::int64_t seconds) {
  // Rounds down, so rest is never negative: -1 gives day -1 and rest 86399, which prints as
  // 1969-12-31 23:59:59.
  std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  std::int64_t rest = seconds - days * kSecondsPerDay;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return buffer;
}

Date DateFromSeconds(std::int64_t seconds) {
  std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  std::int64_t rest = seconds - days * kSecondsPerDay;
  double day = kUnixEpochSerial + static_cast<double>(days);
  double fraction = static_cast<double>(rest) / kSecondsPerDay;
  // Below 0 the fraction is subtracted, as its size alone is the time of day: 06:00 on day -1 is
  // -1.25.
  return Date(day >= 0 ? day + fraction : day - fraction);
}

std::int64_t SecondsFromDate(Date date) {
  // Day numbers below 0 still count the time of day forward from midnight.
  double serial = date.Serial();
  double day = std::trunc(serial);
  double fraction = std::fabs(serial - day);
  // Rounding absorbs the inexact binary fraction; a result of 86400 carries into the next day
  // through the sum below.
  auto daySeconds = static_cast<std::int64_t>(std::llround(fraction * kSecondsPerDay));
  return (static_cast<std::int64_t>(day) - static_cast<std::int64_t>(kUnixEpochSerial)) *
             kSecondsPerDay +
         daySeconds;
}

}  // namespace kiv::portal
