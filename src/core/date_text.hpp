// The date-time text of times, written and read here for both the library and
// the portal: "yyyy-mm-dd hh:mm:ss", two digits each after the year.
//
// The two sides differ in the year on purpose. The library writes it without
// leading zeros (four digits for 1000-9999), e.g. "2004-10-31 02:30:00" or
// "999-02-01 00:00:00", as its other date texts are written. The portal
// writes it with four digits and reads it strictly (request parameters,
// stored values): a four-digit year, so for the years 1000-9999 every text
// the library writes is one the portal reads back as the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kiv/variant.hpp"

namespace kiv::detail {

// The text form, each letter standing for one digit.
inline constexpr std::string_view kDateTimeTextForm = "yyyy-mm-dd hh:mm:ss";
// True for a letter of the form; every other character stands for itself.
constexpr bool IsDigitPlace(char form) {
  return form >= 'a' && form <= 'z';
}

// "yyyy-mm-dd", the library's year.
void AppendDateText(std::string& out, const DateParts& parts);
// "hh:mm:ss".
void AppendTimeText(std::string& out, const DateParts& parts);
// "yyyy-mm-dd hh:mm:ss", the library's year. Error 5 when the date is outside
// the years 100-9999.
void AppendDateTimeText(std::string& out, Date date);

// "yyyy-mm-dd hh:mm:ss" with the year padded to at least four digits, as the
// portal writes it; the parts are written as they are, without checks.
void AppendPortalDateTimeText(std::string& out, const DateParts& parts);
// The portal's strict reader: "yyyy-mm-dd hh:mm:ss", or "yyyy-mm-dd" for
// midnight, with a four-digit year from 100 to 9999, a day of the calendar
// and a time of day up to 23:59:59; spaces around are allowed. nullopt for
// any other text.
std::optional<DateParts> ReadPortalDateTimeText(std::string_view text);

}  // namespace kiv::detail
