/*
 * Builds date and time texts at the end of the caller's string, keeping what it already holds.
 */
#include "core/date_text.hpp"

#include <cstdio>

#include "core/number_text.hpp"

namespace kiv::detail {
namespace {

// Holds for 0 to 99 only: 7 gives "07", but 100 would start with ':'.
void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

void AppendDateText(std::string& out, const DateParts& parts) {
  AppendInteger(out, parts.year);
  out += '-';
  AppendTwoDigits(out, parts.month);
  out += '-';
  AppendTwoDigits(out, parts.day);
}

void AppendTimeText(std::string& out, const DateParts& parts) {
  AppendTwoDigits(out, parts.hour);
  out += ':';
  AppendTwoDigits(out, parts.minute);
  out += ':';
  AppendTwoDigits(out, parts.second);
}

void AppendDateTimeText(std::string& out, Date date) {
  // Split before the first append, so a date refused here leaves out unchanged.
  const DateParts parts = date.Parts();
  AppendDateText(out, parts);
  out += ' ';
  AppendTimeText(out, parts);
}

void AppendPortalDateTimeText(std::string& out, const DateParts& parts) {
  // Room for unchecked parts: six ints of up to 11 characters, five separators and the terminator
  // make 72.
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  out += buffer;
}

}  // namespace kiv::detail
