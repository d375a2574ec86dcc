/*
 * Checks a given text against a data type, rewrites it in one canonical form, and later turns that
 * form back into a typed Variant. The three public functions all pass the type code through
 * KindOf, so the text form, the column type and the Variant type agree for any code.
 * NormaliseValue is the side that validates and reports errors; TypedValue reports none and relies
 * on text that NormaliseValue produced.
 */
#include "stored_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/recordset_column.hpp"
#include "kiv/enums.hpp"
#include "kiv/recordset.hpp"
#include "utc_time.hpp"

namespace kiv::portal {
namespace {

enum class Kind { Whole, Number, Boolean, DateTime, Text };

// Codes not listed here count as Text, so an unknown data type is stored as given instead of being
// refused.
Kind KindOf(std::int32_t dataType) {
  switch (dataType) {
    case kivTypeLong:
    case kivTypeInteger:
    case kivTypeByte:
      return Kind::Whole;
    case kivTypeDouble:
    case kivTypeSingle:
    case kivTypeCurrency:
      return Kind::Number;
    case kivTypeBoolean:
      return Kind::Boolean;
    case kivTypeDate:
    case kivTypeTime:
    case kivTypeDateTime:
      return Kind::DateTime;
    default:
      return Kind::Text;
  }
}

// Accepts a lone comma as the decimal separator but no grouping: "3,5" gives 3.5 and "1,234" gives
// 1.234, while "1.234,5" keeps its comma and is refused.
std::optional<double> ReadDecimal(std::string text) {
  if (text.find('.') == std::string::npos) {
    auto comma = text.find(',');
    if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) {
      text[comma] = '.';
    }
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" fails. The isfinite test is needed because
  // from_chars also accepts "inf" and "nan".
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string FormatDouble(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // which fits easily in 64 characters.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

}  // namespace

std::optional<std::string> NormaliseValue(std::int32_t dataType, std::string_view text,
                                          std::string& error) {
  auto trimmed = Trim(text);
  switch (KindOf(dataType)) {
    case Kind::Whole: {
      std::int64_t value = 0;
      auto [end, failure] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
      // Parsing into 64 bits first lets the range test refuse values too large for the type: 70000
      // parses, but exceeds 32767 for kivTypeInteger. Empty text already fails in from_chars.
      std::int64_t low = INT32_MIN, high = INT32_MAX;
      if (dataType == kivTypeInteger) low = INT16_MIN, high = INT16_MAX;
      if (dataType == kivTypeByte) low = 0, high = 255;
      if (failure != std::errc() || end != trimmed.data() + trimmed.size() || value < low ||
          value > high) {
        error = "The value is not a whole number in the attribute's range";
        return std::nullopt;
      }
      return std::to_string(value);
    }
    case Kind::Number: {
      auto value = ReadDecimal(trimmed);
      if (!value) {
        error = "The value is not a number";
        return std::nullopt;
      }
      return FormatDouble(*value);
    }
    case Kind::Boolean: {
      auto upper = UCase(trimmed);
      if (upper == "TRUE" || upper == "1" || upper == "-1") return std::string("True");
      if (upper == "FALSE" || upper == "0") return std::string("False");
      error = "The value is not True or False";
      return std::nullopt;
    }
    case Kind::DateTime: {
      auto seconds = ParseUtcText(trimmed);
      if (!seconds) {
        error = "The value is not a UTC date-time text yyyy-mm-dd hh:mm:ss";
        return std::nullopt;
      }
      return FormatUtcText(*seconds);
    }
    case Kind::Text:
      // Measures and returns the untrimmed text, so surrounding blanks are kept and count towards
      // the limit, which is in characters, not bytes.
      if (detail::Utf8Length(text) > static_cast<std::size_t>(kMaxStoredTextLength)) {
        error = "The value is longer than " + std::to_string(kMaxStoredTextLength) + " characters";
        return std::nullopt;
      }
      break;
  }
  return std::string(text);
}

std::int32_t ValueColumnType(std::int32_t dataType) {
  switch (KindOf(dataType)) {
    case Kind::Whole:
      return adInteger;
    case Kind::Number:
      return adDouble;
    case Kind::Boolean:
      return adBoolean;
    case Kind::DateTime:
      return adDate;
    case Kind::Text:
      break;
  }
  return adVarChar;
}

// Expects canonical text: only the exact "True" gives true, so a raw "1" would read as false. An
// unreadable number becomes 0.0 and an unreadable date becomes Null.
Variant TypedValue(std::int32_t dataType, const std::string& stored) {
  switch (KindOf(dataType)) {
    case Kind::Whole:
      return Variant(static_cast<std::int32_t>(std::strtol(stored.c_str(), nullptr, 10)));
    case Kind::Number:
      return Variant(ReadDecimal(stored).value_or(0.0));
    case Kind::Boolean:
      return Variant(stored == "True");
    case Kind::DateTime: {
      auto seconds = ParseUtcText(stored);
      return seconds ? Variant(DateFromSeconds(*seconds)) : Variant::Null();
    }
    case Kind::Text:
      break;
  }
  return Variant(stored);
}

}  // namespace kiv::portal
