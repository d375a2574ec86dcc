/*
 * Holds the table that maps function names to their code, together with the conversion, number and
 * text functions. FindFunction hands out a table entry, and the evaluator calls through it with
 * arguments it has already computed. Functions that take a count or position check it before they
 * answer a Null text with Null. Text positions are counted in characters and turned into byte
 * offsets only for cutting and searching.
 */
#include "time/expression_functions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiv/error.hpp"
#include "time/expression_parser.hpp"
#include "time/utf8.hpp"

namespace kiv::detail {
namespace {

[[noreturn]] void InvalidArgument() {
  RaisePlatformError(ErrorNumber::kInvalidArgument);
}

// --- conversions ---------------------------------------------------------

Variant CallCDate(Arguments args, EvaluationContext&) {
  return Variant(CDate(args[0]));
}
Variant CallCDbl(Arguments args, EvaluationContext&) {
  return Variant(CDbl(args[0]));
}
Variant CallCLng(Arguments args, EvaluationContext&) {
  return Variant(CLng(args[0]));
}
Variant CallCInt(Arguments args, EvaluationContext&) {
  return Variant(CInt(args[0]));
}
Variant CallCStr(Arguments args, EvaluationContext&) {
  return Variant(CStr(args[0]));
}
Variant CallCBool(Arguments args, EvaluationContext&) {
  return Variant(CBool(args[0]));
}

// --- numbers -------------------------------------------------------------

double Down(double value) {
  return std::floor(value);
}
double TowardZero(double value) {
  return std::trunc(value);
}

// change applied to a number, keeping its type: whole numbers stay as they
// are, Empty and Booleans become Integers, texts Doubles.
template <class Change>
Variant KeepingType(const Variant& v, Change change) {
  switch (v.Type()) {
    // Returned untouched, so change never sees a whole number and a Long is not sent through a
    // double.
    case VarType::Null:
    case VarType::Integer:
    case VarType::Long:
      return v;
    case VarType::Empty:
    case VarType::Boolean:
      return Variant(CInt(v));
    case VarType::Single:
      return Variant(static_cast<float>(change(*v.Get<float>())));
    case VarType::Currency:
      return Variant(Currency::FromDouble(change(v.Get<Currency>()->ToDouble())));
    case VarType::Date:
      // The change works on the raw serial, so Int removes the time of day from dates after day
      // zero. For the serial -1.25 Int gives -2 and Fix gives -1.
      return Variant(Date(change(v.Get<Date>()->Serial())));
    default:
      return Variant(change(CDbl(v)));
  }
}

// Int (down) and Fix (toward zero).
template <double (*Cut)(double)>
Variant WholePart(Arguments args, EvaluationContext&) {
  // Int and Fix differ only below zero: -2.5 becomes -3 with Down and -2 with TowardZero.
  return KeepingType(args[0], Cut);
}

Variant CallAbs(Arguments args, EvaluationContext&) {
  const Variant& v = args[0];
  switch (v.Type()) {
    case VarType::Null:
      return v;
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer: {
      // Worked out in 32 bits because -32768 has no positive partner in 16. That one value comes
      // back as the Long 32768; the others stay Integers.
      const std::int32_t value = std::abs(std::int32_t{CInt(v)});
      if (value > std::numeric_limits<std::int16_t>::max()) return Variant(value);
      return Variant(static_cast<std::int16_t>(value));
    }
    case VarType::Long: {
      const std::int32_t value = *v.Get<std::int32_t>();
      // The smallest Long cannot be negated in 32 bits, so the result becomes the Double
      // 2147483648.
      if (value == std::numeric_limits<std::int32_t>::min()) return Variant(-double{1} * value);
      return Variant(std::abs(value));
    }
    case VarType::Single:
      return Variant(std::fabs(*v.Get<float>()));
    case VarType::Currency: {
      const std::int64_t scaled = v.Get<Currency>()->scaled;
      // The scaled count already fills 64 bits and has no wider type to move to, so its smallest
      // value raises an overflow.
      if (scaled == std::numeric_limits<std::int64_t>::min()) {
        RaisePlatformError(ErrorNumber::kOverflow);
      }
      return Variant(Currency{scaled < 0 ? -scaled : scaled});
    }
    default:
      return Variant(std::fabs(CDbl(v)));
  }
}

// Halves to even, to a number of decimals.
double RoundTo(double value, std::int32_t digits) {
  // nearbyint follows the current rounding mode, which by default takes halves to even: 2.5 gives
  // 2 and 3.5 gives 4.
  if (digits == 0) return std::nearbyint(value);
  // A double holds only about 15 to 17 significant digits, so finer rounding is skipped and the
  // value returned as it is.
  if (digits > 15 || !std::isfinite(value)) return value;
  const double scale = std::pow(10.0, digits);
  const double scaled = value * scale;
  // Scaling can overflow even when the value is finite: 1e300 with 15 digits becomes infinite. The
  // value is then kept, since dividing infinity back would lose it.
  if (!std::isfinite(scaled)) return value;
  // 0.125 to two digits is scaled to 12.5, rounded to the even 12 and divided back to 0.12.
  return std::nearbyint(scaled) / scale;
}

Variant CallRound(Arguments args, EvaluationContext&) {
  const std::int32_t digits = args.size() > 1 ? CLng(args[1]) : 0;
  if (digits < 0) InvalidArgument();
  // The lambda carries the digits into KeepingType, so a rounded Currency stays a Currency and a
  // Long comes back unchanged.
  return KeepingType(args[0], [digits](double value) { return RoundTo(value, digits); });
}

// --- texts ---------------------------------------------------------------

Variant CallLen(Arguments args, EvaluationContext&) {
  if (args[0].IsNull()) return args[0];
  // Counts characters, not bytes, so a letter stored in several UTF-8 bytes counts once.
  return Variant(static_cast<std::int32_t>(CharacterCount(CStr(args[0]))));
}

std::size_t CountArgument(const Variant& v) {
  const std::int32_t count = CLng(v);
  if (count < 0) InvalidArgument();
  return static_cast<std::size_t>(count);
}

Variant CallLeft(Arguments args, EvaluationContext&) {
  const std::size_t count = CountArgument(args[1]);
  if (args[0].IsNull()) return args[0];
  const std::string text = CStr(args[0]);
  return Variant(text.substr(0, ByteOffset(text, count)));
}

Variant CallRight(Arguments args, EvaluationContext&) {
  const std::size_t count = CountArgument(args[1]);
  if (args[0].IsNull()) return args[0];
  const std::string text = CStr(args[0]);
  const std::size_t length = CharacterCount(text);
  // The count is capped at the length because both are unsigned: the last 5 of "abc" would
  // otherwise wrap around instead of giving the whole text.
  return Variant(text.substr(ByteOffset(text, length - std::min(count, length))));
}

Variant CallMid(Arguments args, EvaluationContext&) {
  const std::int32_t start = CLng(args[1]);
  // Positions start at 1, so 0 and negative starts are refused before the subtraction below.
  if (start < 1) InvalidArgument();
  const bool toEnd = args.size() < 3;
  const std::size_t count = toEnd ? 0 : CountArgument(args[2]);
  if (args[0].IsNull()) return args[0];
  const std::string text = CStr(args[0]);
  const std::size_t from = ByteOffset(text, static_cast<std::size_t>(start) - 1);
  if (toEnd) return Variant(text.substr(from));
  // The end is measured from the start, not from the front of the text. For "abcdef", 3, 2 the
  // offsets are 2 and 4, giving "cd".
  const std::size_t to = from + ByteOffset(std::string_view(text).substr(from), count);
  return Variant(text.substr(from, to - from));
}

// Turns a plain text function into a table entry and answers Null with Null, so Change only ever
// receives text.
template <std::string (*Change)(std::string_view)>
Variant TextFunction(Arguments args, EvaluationContext&) {
  if (args[0].IsNull()) return args[0];
  return Variant(Change(CStr(args[0])));
}

// Removes spaces only; tabs and line ends stay. A text of nothing but spaces finds no first
// character and gives the empty text.
std::string LTrim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return std::string(first == std::string_view::npos ? std::string_view() : text.substr(first));
}
std::string RTrim(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

// InStr([start,] text, sought[, compare]): compare 0 exactly, 1 without
// regard to letter case.
Variant CallInStr(Arguments args, EvaluationContext&) {
  // The optional start comes first, so its presence moves text and sought one place on. A compare
  // argument is possible only with all four, so three arguments are read as start, text, sought.
  const bool withStart = args.size() >= 3;
  if (!withStart && args.size() != 2) InvalidArgument();
  const std::int32_t start = withStart ? CLng(args[0]) : 1;
  if (start < 1) InvalidArgument();
  const std::int32_t compare = args.size() == 4 ? CLng(args[3]) : 0;
  if (compare != 0 && compare != 1) InvalidArgument();
  const Variant& text = args[withStart ? 1 : 0];
  const Variant& sought = args[withStart ? 2 : 1];
  if (text.IsNull() || sought.IsNull()) return Variant::Null();
  std::string haystack = CStr(text);
  std::string needle = CStr(sought);
  if (compare == 1) {
    haystack = UCase(haystack);
    needle = UCase(needle);
  }
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  // A start past the end finds nothing. This comes before the test for an empty needle, so an
  // empty text gives 0 even when the sought text is empty too.
  if (from >= CharacterCount(haystack)) return Variant(std::int32_t{0});
  if (needle.empty()) return Variant(start);
  // The search runs on bytes, which is sound in UTF-8 because a whole character never matches
  // inside another. The hit is then counted back into characters: "b" in "abcabc" from 3 is found
  // at offset 4 and gives 5.
  const std::size_t found = haystack.find(needle, ByteOffset(haystack, from));
  if (found == std::string::npos) return Variant(std::int32_t{0});
  return Variant(static_cast<std::int32_t>(CharacterCount(haystack.substr(0, found)) + 1));
}

// These wrappers have the exact signature that TextFunction takes as its template argument.
std::string Upper(std::string_view text) {
  return UCase(text);
}
std::string Lower(std::string_view text) {
  return LCase(text);
}
std::string Trimmed(std::string_view text) {
  return Trim(text);
}

constexpr int kMany = 4;

// Sorted by name for the lookup.
constexpr Function kFunctions[] = {
    {"abs", 1, 1, &CallAbs},
    {"cbool", 1, 1, &CallCBool},
    {"cdate", 1, 1, &CallCDate},
    {"cdbl", 1, 1, &CallCDbl},
    {"cint", 1, 1, &CallCInt},
    {"clng", 1, 1, &CallCLng},
    {"cstr", 1, 1, &CallCStr},
    {"date", 0, 0, &CallDate},
    {"dateadd", 3, 3, &CallDateAdd},
    {"datediff", 3, 5, &CallDateDiff},
    {"datepart", 2, 4, &CallDatePart},
    {"dateserial", 3, 3, &CallDateSerial},
    {"datevalue", 1, 1, &CallDateValue},
    {"day", 1, 1, &CallDay},
    {"fix", 1, 1, &WholePart<TowardZero>},
    {"hour", 1, 1, &CallHour},
    {"instr", 2, kMany, &CallInStr},
    {"int", 1, 1, &WholePart<Down>},
    {"lcase", 1, 1, &TextFunction<Lower>},
    {"left", 2, 2, &CallLeft},
    {"len", 1, 1, &CallLen},
    {"ltrim", 1, 1, &TextFunction<LTrim>},
    {"mid", 2, 3, &CallMid},
    {"minute", 1, 1, &CallMinute},
    {"month", 1, 1, &CallMonth},
    {"now", 0, 0, &CallNow},
    {"right", 2, 2, &CallRight},
    {"round", 1, 2, &CallRound},
    {"rtrim", 1, 1, &TextFunction<RTrim>},
    {"second", 1, 1, &CallSecond},
    {"time", 0, 0, &CallTime},
    {"timeserial", 3, 3, &CallTimeSerial},
    {"timevalue", 1, 1, &CallTimeValue},
    {"trim", 1, 1, &TextFunction<Trimmed>},
    {"ucase", 1, 1, &TextFunction<Upper>},
    {"weekday", 1, 2, &CallWeekday},
    {"year", 1, 1, &CallYear},
};

}  // namespace

// A binary search, so the table must stay sorted by name and the caller must pass lower case; an
// entry out of order may never be found. The result points into the constant table and must not be
// freed.
const Function* FindFunction(std::string_view lowerName) {
  const auto* end = std::end(kFunctions);
  const auto* found = std::lower_bound(
      std::begin(kFunctions), end, lowerName,
      [](const Function& function, std::string_view name) { return function.name < name; });
  // lower_bound stops at the first name not less than the one sought, so "lef" lands on "left".
  // The comparison rejects such near hits, and the test against end must come first.
  return found != end && found->name == lowerName ? found : nullptr;
}

}  // namespace kiv::detail
