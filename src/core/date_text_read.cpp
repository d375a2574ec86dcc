/*
 * Reads the portal's text by fixed positions, checking length, separators, digits and ranges in
 * that order, because the helpers index without bounds checks of their own.
 */
#include "core/calendar.hpp"
#include "core/date_text.hpp"

namespace kiv::detail {
namespace {

// The caller ensures that at + count stays within text. On a sign or space it fails, and out may
// hold a partial number.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Needs a text no longer than the form; a date alone is compared with its first ten places.
bool Separators(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char form = kDateTimeTextForm[i];
    if (!IsDigitPlace(form) && text[i] != form) return false;
  }
  return true;
}

}  // namespace

std::optional<DateParts> ReadPortalDateTimeText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  constexpr std::size_t kDateLength = 10;
  if (text.size() != kDateLength && text.size() != kDateTimeTextForm.size()) return std::nullopt;
  if (!Separators(text)) return std::nullopt;
  DateParts parts;
  if (!Digits(text, 0, 4, parts.year) || !Digits(text, 5, 2, parts.month) ||
      !Digits(text, 8, 2, parts.day)) {
    return std::nullopt;
  }
  if (text.size() > kDateLength &&
      (!Digits(text, 11, 2, parts.hour) || !Digits(text, 14, 2, parts.minute) ||
       !Digits(text, 17, 2, parts.second))) {
    return std::nullopt;
  }
  // Four digits already cap the year at 9999. The month is tested before DaysInMonth, which thus
  // gets only 1 to 12: 2023-02-29 fails as 29 > 28.
  if (parts.year < 100 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
      parts.day > DaysInMonth(parts.year, parts.month) || parts.hour > 23 || parts.minute > 59 ||
      parts.second > 59) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace kiv::detail
