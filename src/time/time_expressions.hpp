// How the request builder resolves a parameter value: daylight markers in
// end times, "=" expressions, and dates as date-time text in local time.
// Neither operation raises.
#pragma once

#include <string>
#include <string_view>

#include "kiv/variant.hpp"

namespace kiv::detail {

// Removes a daylight-saving marker from a time text and reports it in
// daylight. The text is trimmed; the last "DAYLIGHT SAVING TIME", else the
// last "DST", else the last "D" (letter case ignored) is found, and the text
// before it, trimmed again, is the result (daylight true); with no marker the
// trimmed text stays and daylight is false; an empty text stays empty with
// daylight true. A result of "=NOW()" (any case) takes daylight from the
// zone's present state.
std::string SplitDaylightMarker(std::string_view text, bool& daylight);

// The final value of a parameter: Empty for an empty (or all-space) text,
// Null or Empty; for a text beginning with "=", the value of the expression
// after it; otherwise the trimmed text. A result that reads as a date and not
// as a number becomes its date-time text. A failing expression gives the
// expression text (without the "="); a value with no text form (an array,
// an object) gives Empty.
Variant EvaluateParameterValue(const Variant& value);

}  // namespace kiv::detail
