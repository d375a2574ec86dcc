// The library's date-time text, the date and number tests, and the user's
// locale as the data requests use it.
//
// The date-time text: the year without leading zeros (four digits for 1000 to
// 9999), then "-mm-dd hh:mm:ss", e.g. "2004-10-31 14:30:05" or
// "999-02-01 00:00:00". No fraction of a second, no zone.
//
// The date test is IsDate and the number test IsNumeric (kiv/variant.hpp):
// the date-time text passes the first and fails the second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/export.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// The date-time text of a value that passes the date test, else the empty
// text. Never raises.
KIV_API std::string FormatDateTimeText(const Variant& value);

// True when the first 19 characters of a text match "????-??-?? ??:??:??",
// where "?" is any one character and every other character only itself.
KIV_API bool MatchesDateTimeTextPattern(std::string_view text);
// A value recognised as date-time text: it passes the date test and its text
// matches the pattern.
KIV_API bool IsDateTimeText(const Variant& value);

// Locale item numbers that GetLocaleSetting answers.
inline constexpr std::int32_t kLocaleDecimalSeparator = 14;

// The text of a locale item in the user's locale. Item 14 is the decimal
// separator (DecimalSeparator, kiv/locale.hpp); every other item gives the
// empty text, as for an item the locale cannot answer. Never raises.
KIV_API std::string GetLocaleSetting(std::int32_t item);
// GetLocaleSetting(14).
KIV_API std::string GetDecimalSeparator();
// The text with every "." replaced by the user's decimal separator (removed
// when the separator is empty).
KIV_API std::string ReplaceDecimalPoint(std::string_view text);

// Rewrites, in place, every value of a result table as text with the user's
// decimal separator (numbers written with the user's settings, "." in texts
// replaced), except Nulls, values of the date fields (types 7, 133, 134,
// 135), date-time texts, and binary values, which have no text. Each value
// is stored back through the field, which converts it to the field's type.
// Does nothing for no table, a closed one, or one whose record count is
// below 1 or unknown; otherwise leaves the table positioned past its last
// record. Errors of the Recordset (a value that no longer fits its field)
// pass through.
KIV_API void LocaliseDecimalPoints(const RecordsetPtr& table);

}  // namespace kiv
