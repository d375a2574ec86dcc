/*
 * Parses time,value rows into samples in file order and raises at the first bad row with its line
 * number. Each row is split at its comma, both fields lose their spaces and quotes, and ReadTime
 * and ReadValue check what is left. Samples are returned only once the whole input has been read,
 * so a caller never gets a partial list.
 */
#include "history_file.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kiv/time_zone.hpp"
#include "portal_errors.hpp"
#include "time/typed_time.hpp"
#include "utc_time.hpp"

namespace kiv::portal::daemon {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The years a portal time can have.
constexpr std::int64_t kFirstSecond = -59'011'459'200;  // 0100-01-01 00:00:00 UTC
// The end is exclusive: the last second accepted is 253402300799, 9999-12-31 23:59:59.
constexpr std::int64_t kEndSecond = 253'402'300'800;    // 10000-01-01 00:00:00 UTC

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // std::getline leaves the '\r' of a CRLF line ending in place, so it is dropped here, at the
  // back only.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A field without the spaces around it and without its quotes.
std::string_view Field(std::string_view text) {
  text = Trimmed(text);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = Trimmed(text.substr(1, text.size() - 2));
  }
  return text;
}

[[noreturn]] void BadLine(std::size_t line, const std::string& why) {
  RaisePortal(PortalError::kInvalidArgument,
              "line " + std::to_string(line) + ": " + why + "; nothing was imported");
}

std::int64_t ReadTime(std::string_view text, std::size_t line) {
  const auto typed = detail::ReadTypedTime(text);
  if (!typed) {
    BadLine(line, "'" + std::string(text) + "' is not a time; use " + kHistoryTimeForms);
  }
  const auto seconds = typed->utc.time_since_epoch().count();
  if (seconds < kFirstSecond || seconds >= kEndSecond) {
    BadLine(line, "'" + std::string(text) + "' is outside the years 100 to 9999");
  }
  return seconds;
}

double ReadValue(std::string_view text, std::size_t line) {
  double value = 0;
  const auto* end = text.data() + text.size();
  // from_chars ignores the locale and may stop early, so "12abc" is caught by stop != end. It also
  // reads "inf" and "nan", which isfinite refuses.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    BadLine(line, "'" + std::string(text) + "' is not a number (use '.' for decimals)");
  }
  return value;
}

// Holds the computer's zone for the whole file: one read of it, rather than
// a look at TZ and the zone file for every row.
class PinnedTimeZone {
 public:
  // Copying is deleted because a copy's destructor would clear the override while the first object
  // still relies on it.
  PinnedTimeZone() { OverrideTimeZone(SystemTimeZone()); }
  ~PinnedTimeZone() { OverrideTimeZone(std::nullopt); }
  PinnedTimeZone(const PinnedTimeZone&) = delete;
  PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;
};

}  // namespace

std::vector<Sample> ReadHistory(std::istream& input) {
  const PinnedTimeZone zone;
  std::vector<Sample> samples;
  std::unordered_map<std::int64_t, std::size_t> lineOfTime;
  std::string text;
  for (std::size_t line = 1; std::getline(input, text); ++line) {
    std::string_view row = text;
    if (line == 1 && row.starts_with(kByteOrderMark)) row.remove_prefix(kByteOrderMark.size());
    if (Trimmed(row).empty()) continue;
    const auto comma = row.find(',');
    const auto first = Field(row.substr(0, comma));
    if (line == 1 && (first.empty() || first.front() < '0' || first.front() > '9')) continue;
    if (comma == std::string_view::npos) BadLine(line, "a row is time,value");
    const auto second = row.substr(comma + 1);
    if (second.find(',') != std::string_view::npos) BadLine(line, "a row is time,value only");
    Sample sample;
    sample.time = ReadTime(first, line);
    sample.value = ReadValue(Field(second), line);
    // Duplicates are judged by the UTC second: 2026-12-22T06:00:00Z and 2026-12-22T07:00+01:00
    // clash. emplace keeps the first entry, which supplies the earlier line number.
    const auto [earlier, added] = lineOfTime.emplace(sample.time, line);
    if (!added) {
      BadLine(line, "the time " + FormatUtcText(sample.time) + " UTC is on line " +
                        std::to_string(earlier->second) + " as well");
    }
    samples.push_back(sample);
  }
  // The loop ends at the end of input and on a read error alike; bad() tells them apart.
  if (input.bad()) RaisePortal(PortalError::kInvalidArgument, "The history cannot be read");
  return samples;
}

}  // namespace kiv::portal::daemon
