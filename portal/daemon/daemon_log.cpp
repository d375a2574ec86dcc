/*
 * Turns request records and free messages into finished log lines and writes such lines to
 * standard error. Building and writing are separate: FormatRequest and FormatMessage return a
 * string without touching the stream, and WriteLogLine takes one. The text and JSON request
 * builders test the same fields under the same conditions, so a field added to one belongs in the
 * other.
 */
#include "daemon_log.hpp"

#include <fmt/core.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/log_text.hpp"

namespace kiv::portal::daemon {
namespace {

// Fields in the order they are set, the time first.
using Json = nlohmann::ordered_json;

// UTC, ISO 8601, to the millisecond: 2026-12-23T19:46:05.123Z.
std::string IsoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the earlier time even before 1970, so the time of day is never negative:
  // 1 ms before the epoch gives 1969-12-31 and 23:59:59.999.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

double Milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Outside text for a JSON field: cut like the text log's (a cut through a
// character is mended when the line is written).
std::string Cut(std::string_view text) {
  // A text of exactly the limit stays whole; a longer one keeps the limit's bytes and gains three
  // dots.
  if (text.size() <= detail::kMaxLoggedText) return std::string(text);
  return std::string(text.substr(0, detail::kMaxLoggedText)) + "...";
}

// The indent of -1 keeps the object on one line, and line breaks inside texts come out escaped.
std::string JsonLine(const Json& object) {
  // Invalid UTF-8 from outside becomes U+FFFD rather than failing the line.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string TextRequest(const RequestRecord& record) {
  std::string line = "kiv-portal: request time=" + IsoTime(record.time) +
                     " address=" + detail::QuotedForLog(record.clientAddress);
  // User and database go together: when one is set, the other is written too, as an empty text.
  if (!record.user.empty() || !record.database.empty()) {
    line += " user=" + detail::QuotedForLog(record.user) +
            " database=" + detail::QuotedForLog(record.database);
  }
  if (!record.method.empty()) line += " method=" + detail::QuotedForLog(record.method);
  line += fmt::format(" ms={:.3f}", Milliseconds(record.duration));
  // Tests that a count is present, not its value, so rows=0 is still written.
  if (record.rows) line += fmt::format(" rows={}", *record.rows);
  if (record.error) return line + fmt::format(" result=error error={}", *record.error);
  return line + " result=ok";
}

std::string JsonRequest(const RequestRecord& record) {
  Json object = Json::object();
  object["time"] = IsoTime(record.time);
  object["address"] = Cut(record.clientAddress);
  if (!record.user.empty() || !record.database.empty()) {
    object["user"] = Cut(record.user);
    object["database"] = Cut(record.database);
  }
  if (!record.method.empty()) object["method"] = Cut(record.method);
  // Rounds to whole microseconds, like the three decimals of the text form: 1.23456 becomes
  // 1234.56, then 1235, then 1.235.
  object["ms"] = std::round(Milliseconds(record.duration) * 1000) / 1000;
  if (record.rows) object["rows"] = *record.rows;
  object["result"] = record.error ? "error" : "ok";
  if (record.error) object["error"] = *record.error;
  return JsonLine(object);
}

}  // namespace

std::string FormatRequest(const RequestRecord& record, LogFormat format) {
  return format == LogFormat::Json ? JsonRequest(record) : TextRequest(record);
}

std::string FormatMessage(std::chrono::system_clock::time_point time, std::string_view message,
                          LogFormat format) {
  // The text form leaves the time out, and neither form cuts the message.
  if (format == LogFormat::Text) return "kiv-portal: " + std::string(message);
  Json object = Json::object();
  object["time"] = IsoTime(time);
  object["message"] = std::string(message);
  return JsonLine(object);
}

void WriteLogLine(const std::string& line) {
  // One mutex for all callers; the flush by std::endl happens while it is held.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << line << std::endl;
}

}  // namespace kiv::portal::daemon
