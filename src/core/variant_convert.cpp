/*
 * Turns a Variant into text, a number, a currency amount, a date or a Boolean by switching on its
 * stored type, and raises a platform error when there is no such conversion. CDbl is the common
 * path for numbers: the whole-number, Single, Currency, Date and Boolean conversions fall back on
 * it, so it settles how texts, Null and objects behave there. Currency takes its own integer path
 * to whole numbers and Booleans. CStr, TextOf and Concat share one text writer and differ in how
 * they treat Null.
 */
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/calendar.hpp"
#include "core/date_text.hpp"
#include "core/number_text.hpp"
#include "kiv/error.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

// The three raisers never return, which lets a switch case below end in one without a break or a
// return value.
[[noreturn]] void TypeMismatch() {
  RaisePlatformError(ErrorNumber::kTypeMismatch);
}
[[noreturn]] void InvalidUseOfNull() {
  RaisePlatformError(ErrorNumber::kInvalidUseOfNull);
}
[[noreturn]] void Overflow() {
  RaisePlatformError(ErrorNumber::kOverflow);
}

// Rounds half to even into Int; error 6 outside its range (and for NaN).
template <class Int>
Int RoundToWhole(double value) {
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
  // rounding, so for a 16-bit result 32767.4 passes and 32767.5 overflows. The test must precede
  // the cast, which is undefined for a value out of range.
  const double rounded = std::nearbyint(value);
  // Written as a negated "inside" test so that NaN, which compares false with
  // everything, counts as outside.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    Overflow();
  }
  return static_cast<Int>(rounded);
}

template <class Int>
Int RoundToWhole(Currency value) {
  // Worked on the scaled integer, so a currency value never passes through a
  // double and rounds exactly.
  std::int64_t whole = value.scaled / Currency::kScale;
  // The remainder has the sign of the value, so at most one of the two adjustments below applies.
  // For 2.5 whole is 2, even, and stays; for -3.5 whole is -3, odd, and becomes -4.
  const std::int64_t rest = value.scaled % Currency::kScale;
  const std::int64_t half = Currency::kScale / 2;
  if (rest > half || (rest == half && whole % 2 != 0)) ++whole;
  if (rest < -half || (rest == -half && whole % 2 != 0)) --whole;
  if (whole < std::numeric_limits<Int>::min() || whole > std::numeric_limits<Int>::max()) {
    Overflow();
  }
  return static_cast<Int>(whole);
}

// A text that does not parse is a type mismatch, not zero.
double ParsedNumber(const std::string& text) {
  const auto number = ParseNumber(text);
  if (!number) TypeMismatch();
  return *number;
}

template <class Int>
Int ToWhole(const Variant& v) {
  if constexpr (std::is_same_v<Int, std::int32_t>) {
    // A Long needs no conversion; everything else goes through Double (or
    // Currency), which also decides the errors for texts and Null.
    if (const auto* value = v.Get<std::int32_t>()) return *value;
  }
  if (const auto* value = v.Get<Currency>()) return RoundToWhole<Int>(*value);
  return RoundToWhole<Int>(CDbl(v));
}

// The text of a date: the date alone at midnight, the time alone on day 0.
void AppendDate(std::string& out, Date date) {
  const DateParts parts = date.Parts();
  // Day 0 is 30 December 1899. At midnight on that day the time is still written, so a date never
  // gives an empty text.
  const bool day_zero = parts.year == 1899 && parts.month == 12 && parts.day == 30;
  const bool midnight = parts.hour == 0 && parts.minute == 0 && parts.second == 0;
  if (!day_zero) detail::AppendDateText(out, parts);
  if (!day_zero && !midnight) out += ' ';
  if (day_zero || !midnight) detail::AppendTimeText(out, parts);
}

// The text of a value as `&` writes it (Null is the empty text).
void AppendText(std::string& out, const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return;
    case VarType::Boolean:
      out += *v.Get<bool>() ? "True" : "False";
      return;
    case VarType::Integer:
      detail::AppendInteger(out, *v.Get<std::int16_t>());
      return;
    case VarType::Long:
      detail::AppendInteger(out, *v.Get<std::int32_t>());
      return;
    case VarType::Single:
      detail::AppendSingle(out, *v.Get<float>());
      return;
    case VarType::Double:
      detail::AppendDouble(out, *v.Get<double>());
      return;
    case VarType::Currency:
      detail::AppendCurrency(out, *v.Get<Currency>());
      return;
    case VarType::Date:
      AppendDate(out, *v.Get<Date>());
      return;
    case VarType::String:
      out += *v.Get<std::string>();
      return;
    default:
      TypeMismatch();
  }
}

// lower_word must already be in lower case. Only A to Z are folded, and blanks are not trimmed.
bool IsWord(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] | 0x20) : text[i];
    if (c != lower_word[i]) return false;
  }
  return true;
}

}  // namespace

std::string CStr(const Variant& v) {
  if (v.IsNull()) InvalidUseOfNull();
  return TextOf(v);
}

std::string TextOf(const Variant& v) {
  if (const auto* text = v.Get<std::string>()) return *text;
  std::string out;
  AppendText(out, v);
  return out;
}

// A Null operand adds nothing, so "a" with Null gives "a", and two Nulls give an empty text.
std::string Concat(const Variant& a, const Variant& b) {
  std::string out;
  AppendText(out, a);
  AppendText(out, b);
  return out;
}

std::int32_t CLng(const Variant& v) {
  return ToWhole<std::int32_t>(v);
}

std::int16_t CInt(const Variant& v) {
  return ToWhole<std::int16_t>(v);
}

bool CBool(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return false;
    case VarType::Null:
      InvalidUseOfNull();
    case VarType::Boolean:
      return *v.Get<bool>();
    case VarType::Currency:
      return v.Get<Currency>()->scaled != 0;
    // The two words are tried before the number, so "False" is false, "0" is false and "-1" is
    // true.
    case VarType::String: {
      const std::string& text = *v.Get<std::string>();
      if (IsWord(text, "true")) return true;
      if (IsWord(text, "false")) return false;
      return ParsedNumber(text) != 0;
    }
    case VarType::Object:
    case VarType::Array:
    case VarType::Bytes:
      TypeMismatch();
    default:
      return CDbl(v) != 0;
  }
}

double CDbl(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      InvalidUseOfNull();
    case VarType::Boolean:
      // True counts as -1, so CLng of True is -1 as well.
      return *v.Get<bool>() ? -1 : 0;
    case VarType::Integer:
      return *v.Get<std::int16_t>();
    case VarType::Long:
      return *v.Get<std::int32_t>();
    case VarType::Single:
      return *v.Get<float>();
    case VarType::Double:
      return *v.Get<double>();
    case VarType::Currency:
      return v.Get<Currency>()->ToDouble();
    case VarType::Date:
      return v.Get<Date>()->Serial();
    case VarType::String:
      return ParsedNumber(*v.Get<std::string>());
    default:
      TypeMismatch();
  }
}

float CSng(const Variant& v) {
  const double value = CDbl(v);
  // Only a finite value can overflow here; infinity and NaN pass through as they are.
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) Overflow();
  return static_cast<float>(value);
}

Currency CCur(const Variant& v) {
  switch (v.Type()) {
    case VarType::Currency:
      return *v.Get<Currency>();
    case VarType::Integer:
    case VarType::Long:
    case VarType::Boolean:
      // Widened to 64 bits before scaling, as a large Long times the scale would overflow 32 bits.
      return Currency{std::int64_t{CLng(v)} * Currency::kScale};
    default:
      return Currency::FromDouble(CDbl(v));
  }
}

Date CDate(const Variant& v) {
  switch (v.Type()) {
    case VarType::Date:
      return *v.Get<Date>();
    case VarType::String: {
      const auto date = ParseDate(*v.Get<std::string>());
      // A text is read only by ParseDate; there is no second try as a serial number.
      if (!date) TypeMismatch();
      return *date;
    }
    default: {
      const double serial = CDbl(v);
      // Both limits are exclusive and a day wide of the range, so a time on the last day, such as
      // kLastDay + 0.75, passes and kLastDay + 1 does not. NaN fails the inner test and overflows.
      if (!(serial > static_cast<double>(detail::kFirstDay - 1) &&
            serial < static_cast<double>(detail::kLastDay + 1))) {
        Overflow();
      }
      return Date(serial);
    }
  }
}

// A number is not a date here, even though CDate would convert it.
bool IsDate(const Variant& v) {
  if (v.Get<Date>() != nullptr) return true;
  if (const auto* text = v.Get<std::string>()) return ParseDate(*text).has_value();
  return false;
}

bool IsNumeric(const Variant& v) {
  // Empty counts as numeric, in line with CDbl giving 0 for it.
  if (v.IsEmpty() || v.IsNumber()) return true;
  if (const auto* text = v.Get<std::string>()) return ParseNumber(*text).has_value();
  return false;
}

}  // namespace kiv
