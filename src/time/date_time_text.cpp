#include "kiv/date_time_text.hpp"

#include "core/date_text.hpp"
#include "kiv/error.hpp"
#include "kiv/locale.hpp"
#include "time/decimal_point.hpp"
#include "time/utf8.hpp"

namespace kiv {

std::string FormatDateTimeText(const Variant& value) {
  try {
    if (!IsDate(value)) return {};
    std::string text;
    detail::AppendDateTimeText(text, CDate(value));
    return text;
  } catch (const Error&) {
    return {};
  }
}

bool MatchesDateTimeTextPattern(std::string_view text) {
  std::size_t at = 0;
  // Each digit place of the form matches any one character.
  for (const char expected : detail::kDateTimeTextForm) {
    if (at >= text.size()) return false;
    if (detail::IsDigitPlace(expected)) {
      at += detail::CharacterLength(static_cast<unsigned char>(text[at]));
    } else if (text[at++] != expected) {
      return false;
    }
  }
  return true;
}

bool IsDateTimeText(const Variant& value) {
  if (const auto* text = value.Get<std::string>()) {
    return MatchesDateTimeTextPattern(*text) && IsDate(value);
  }
  try {
    return IsDate(value) && MatchesDateTimeTextPattern(TextOf(value));
  } catch (const Error&) {
    return false;  // a date value outside the calendar has no text
  }
}

std::string GetLocaleSetting(std::int32_t item) {
  if (item == kLocaleDecimalSeparator) return DecimalSeparator();
  return {};
}

std::string GetDecimalSeparator() {
  return GetLocaleSetting(kLocaleDecimalSeparator);
}

std::string ReplaceDecimalPoint(std::string_view text) {
  const std::string separator = GetDecimalSeparator();
  std::string out;
  out.reserve(text.size());
  detail::AppendReplacingPoints(out, text, separator);
  return out;
}

}  // namespace kiv
