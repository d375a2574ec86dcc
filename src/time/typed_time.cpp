/*
 * Reads a typed date-time into its UTC instant and its local wall-clock time. The date and time
 * are read first; if nothing follows, they are local time and are converted to UTC. Otherwise the
 * whole remainder must be an offset, which gives UTC first and local time from that. The readers
 * share a position that moves as they succeed, and one failure rejects the whole text.
 */
#include "time/typed_time.hpp"

#include <charconv>

#include "kiv/chrono.hpp"
#include "kiv/time_zone.hpp"

namespace kiv::detail {
namespace {

using std::chrono::sys_seconds;

// Reads a fixed number of digits at pos and moves past them.
std::optional<int> Digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  const auto* begin = text.data() + pos;
  const auto [end, error] = std::from_chars(begin, begin + count, value);
  // from_chars stops at the first character it cannot use, so "1:" read as two digits ends early
  // and is refused.
  if (error != std::errc() || end != begin + count) return std::nullopt;
  pos += count;
  return value;
}

bool Take(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "yyyy-mm-dd", then "[ |T]hh:mm[:ss]" (fractions of a second are dropped),
// as a wall-clock time; pos ends after what was read.
std::optional<sys_seconds> WallClock(std::string_view text, std::size_t& pos) {
  using namespace std::chrono;
  const auto y = Digits(text, pos, 4);
  if (!y || !Take(text, pos, '-')) return std::nullopt;
  const auto m = Digits(text, pos, 2);
  if (!m || !Take(text, pos, '-')) return std::nullopt;
  const auto d = Digits(text, pos, 2);
  if (!d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)},
                            day{static_cast<unsigned>(*d)}};
  // This rejects days the month lacks, such as 2023-02-30.
  if (!date.ok()) return std::nullopt;
  int h = 0;
  int min = 0;
  int s = 0;
  // A date alone means midnight. After a space or "T" a time must follow, so "2024-01-05 " is
  // refused, while "2024-01-05+02:00" is midnight with an offset.
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    const auto hh = Digits(text, pos, 2);
    if (!hh || !Take(text, pos, ':')) return std::nullopt;
    const auto mm = Digits(text, pos, 2);
    if (!mm) return std::nullopt;
    h = *hh;
    min = *mm;
    if (Take(text, pos, ':')) {
      const auto ss = Digits(text, pos, 2);
      if (!ss) return std::nullopt;
      s = *ss;
      if (Take(text, pos, '.')) {
        const auto start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
      }
    }
    if (h > 23 || min > 59 || s > 59) return std::nullopt;
  }
  // The type is that of a UTC instant, but the value is still plain wall-clock time until the
  // caller applies an offset or a zone.
  return sys_days{date} + hours{h} + minutes{min} + seconds{s};
}

// "Z", "+hh:mm", "+hhmm" or "+hh" (or "-"): the offset east of UTC; nullopt
// for anything else.
std::optional<std::chrono::seconds> Offset(std::string_view text, std::size_t pos) {
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    return pos + 1 == text.size() ? std::optional(std::chrono::seconds{0}) : std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  const int sign = text[pos++] == '-' ? -1 : 1;
  const auto h = Digits(text, pos, 2);
  if (!h) return std::nullopt;
  int m = 0;
  if (pos < text.size()) {
    // The colon is optional, so the result is ignored: "+05:30" and "+0530" both give 19800
    // seconds.
    Take(text, pos, ':');
    const auto mm = Digits(text, pos, 2);
    if (!mm) return std::nullopt;
    m = *mm;
  }
  if (pos != text.size() || *h > 23 || m > 59) return std::nullopt;
  return std::chrono::seconds{sign * (*h * 3600 + m * 60)};
}

sys_seconds LocalToUtcSeconds(sys_seconds local, bool daylight) {
  return ToSysSeconds(LocalToUtc(ToDate(local), daylight));
}

}  // namespace

std::optional<TypedTime> ReadTypedTime(std::string_view text) {
  std::size_t pos = 0;
  const auto wall = WallClock(text, pos);
  if (!wall) return std::nullopt;
  // With no offset to decide it, a time in the repeated hour is converted with daylight false.
  if (pos == text.size()) return TypedTime{LocalToUtcSeconds(*wall, false), *wall, false, false};
  const auto offset = Offset(text, pos);
  if (!offset) return std::nullopt;
  // Offsets count east of UTC and are therefore subtracted: 12:00+02:00 is 10:00 UTC.
  const sys_seconds utc = *wall - *offset;
  const auto local = ToSysSeconds(UtcToLocal(ToDate(utc)));
  // In the repeated hour the local text names two times; say which one.
  const bool daylight =
      LocalToUtcSeconds(local, false) != utc && LocalToUtcSeconds(local, true) == utc;
  // If the standard reading already gives utc, daylight stays false, so it is no general sign of
  // daylight time. For 05:30 UTC on the day US Eastern time falls back, local is 01:30; the
  // standard reading gives 06:30 and the daylight one 05:30, so it is true.
  return TypedTime{utc, local, daylight, true};
}

}  // namespace kiv::detail
