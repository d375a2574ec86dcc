// An untrusted date text on both sides. The client reads dates, times and
// numbers from texts (ParseDate, ParseNumber, the date-time text test); the
// portal reads the UTC texts of request parameters and stored values. An
// accepted date is in the years 100 to 9999, and its own text reads back as
// the same date.
#pragma once

#include <string>
#include <string_view>

#include "kiv/date_time_text.hpp"
#include "kiv/variant.hpp"
#include "support/fuzz/fuzz_check.hpp"
#include "utc_time.hpp"

namespace kiv::fuzz {

inline void DateTextInput(std::string_view text) {
  const Variant value{std::string(text)};
  const auto date = ParseDate(text);
  Check(date.has_value() == IsDate(value), "ParseDate and IsDate");
  if (date) {
    const auto parts = date->Parts();
    Check(parts.year >= 100 && parts.year <= 9999, "year");
    const auto written = FormatDateTimeText(Variant(*date));
    Check(MatchesDateTimeTextPattern(written) || parts.year < 1000, "date-time text");
    Check(ParseDate(written) == date, "client text read again");
  }
  ParseNumber(text);
  IsNumeric(value);
  IsDateTimeText(value);

  const auto seconds = portal::ParseUtcText(text);
  if (seconds) {
    Check(portal::ParseUtcText(portal::FormatUtcText(*seconds)) == seconds, "UTC text read again");
    Check(portal::SecondsFromDate(portal::DateFromSeconds(*seconds)) == *seconds, "UTC date");
  }
}

}  // namespace kiv::fuzz
