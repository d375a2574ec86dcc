/*
 * Resolves parameter texts: one function cuts a daylight marker off a time, the other evaluates
 * "=" expressions and turns dates into text. Both trim their input before looking at it.
 */
#include "time/time_expressions.hpp"

#include "kiv/date_time_text.hpp"
#include "kiv/expression.hpp"
#include "kiv/time_zone.hpp"
#include "time/utf8.hpp"

namespace kiv::detail {

std::string SplitDaylightMarker(std::string_view text, bool& daylight) {
  daylight = true;
  std::string result = Trim(text);
  const std::string upper = UCase(result);
  if (!upper.empty()) {
    std::size_t found = std::string::npos;
    for (std::string_view marker : {"DAYLIGHT SAVING TIME", "DST", "D"}) {
      found = upper.rfind(marker);
      if (found != std::string::npos) break;
    }
    if (found == std::string::npos) {
      daylight = false;
    } else {
      // Letter case may change a character's length: cut by characters.
      const std::size_t characters = CharacterCount(std::string_view(upper).substr(0, found));
      result = Trim(std::string_view(result).substr(0, ByteOffset(result, characters)));
    }
  }
  // This runs after the cut, so "=NOW() DST" also takes daylight from the zone and not from its
  // marker.
  if (UCase(result) == "=NOW()") daylight = IsDaylightTimeNow();
  return result;
}

Variant EvaluateParameterValue(const Variant& value) {
  std::string text;
  try {
    text = Trim(TextOf(value));
  } catch (...) {
    return Variant();
  }
  if (text.empty()) return Variant();
  Variant kept;
  // This view into text is declared outside the try so that the handler can return what remains
  // after the "=" is removed.
  std::string_view expression(text);
  try {
    if (expression.front() == '=') {
      expression.remove_prefix(1);
      kept = EvaluateExpression(expression);
    } else {
      kept = Variant(text);
    }
    // Formatting stays inside the try, so its failure also falls back to the expression text.
    if (IsDate(kept) && !IsNumeric(kept)) return Variant(FormatDateTimeText(kept));
    return kept;
  } catch (...) {
    return Variant(std::string(expression));
  }
}

}  // namespace kiv::detail
