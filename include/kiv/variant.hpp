// The library's tagged value: what parameter values, property values,
// expression results and Recordset fields hold.
//
// Conversions behave like the scripting platform the object model comes from:
// whole-number conversion rounds halves to even and overflows with error 6,
// text that is not a number is error 13, Null where a value is needed is
// error 94. Number-to-text and text-to-number use the user's decimal
// separator (kiv/locale.hpp). Every conversion failure raises kiv::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/object.hpp"

namespace kiv {

// A fixed-point amount: the value times 10,000 in a 64-bit integer.
struct KIV_API Currency {
  std::int64_t scaled = 0;

  static constexpr std::int64_t kScale = 10000;
  // Rounds half to even to four decimals; error 6 outside the range.
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(scaled) / kScale; }
  friend bool operator==(Currency, Currency) = default;
  friend auto operator<=>(Currency, Currency) = default;
};

// Calendar fields of a date-time, whole seconds.
struct KIV_API DateParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

// A date-time as days since 1899-12-30 00:00:00, time of day as the fraction.
// For negative day numbers the fraction still counts forward from midnight:
// -1.25 is 1899-12-29 06:00.
class KIV_API Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double serial) : serial_(serial) {}

  // Builds a date from fields; out-of-range fields roll over (month 13 is
  // January of the next year, second 60 the next minute). Error 5 when the
  // result falls outside the years 100 to 9999.
  static Date FromParts(const DateParts& parts);
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

  // The fields, rounded to the nearest whole second. Error 5 when the value
  // lies outside the years 100 to 9999 (or is not a number).
  DateParts Parts() const;
  constexpr double Serial() const { return serial_; }

  friend constexpr bool operator==(Date a, Date b) { return a.serial_ == b.serial_; }
  friend constexpr auto operator<=>(Date a, Date b) { return a.serial_ <=> b.serial_; }

 private:
  double serial_ = 0.0;
};

// Type codes as the platform numbers them (what VarType returns).
enum class VarType : std::int32_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Boolean = 11,
  Array = 8204,  // array of variants, lower bound 0
  Bytes = 8209,  // array of bytes (binary field values)
};

class Variant;
using VariantArray = std::vector<Variant>;
using Bytes = std::vector<std::uint8_t>;

class KIV_API Variant {
 public:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) = default;
  };

  Variant() = default;  // Empty
  Variant(NullTag) : value_(NullTag{}) {}
  Variant(bool v) : value_(v) {}
  Variant(std::int16_t v) : value_(v) {}
  Variant(std::int32_t v) : value_(v) {}
  Variant(float v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(Currency v) : value_(v) {}
  Variant(Date v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::string_view v) : value_(std::string(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(Bytes v) : value_(std::move(v)) {}
  Variant(VariantArray v) : value_(std::move(v)) {}
  Variant(ObjectPtr v) : value_(std::move(v)) {}
  template <class T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> v)
      : value_(ObjectPtr(std::move(v))) {}
  // Other integer widths are not implicit: say which one is meant.
  Variant(int64_t) = delete;
  Variant(unsigned) = delete;

  static Variant Null() { return Variant(NullTag{}); }

  VarType Type() const;
  bool IsEmpty() const { return value_.index() == 0; }
  bool IsNull() const { return std::holds_alternative<NullTag>(value_); }
  bool IsObject() const { return std::holds_alternative<ObjectPtr>(value_); }
  bool IsArray() const { return std::holds_alternative<VariantArray>(value_); }
  bool IsString() const { return std::holds_alternative<std::string>(value_); }
  // Integer, Long, Single, Double, Currency, Boolean (not Date).
  bool IsNumber() const;

  // Direct access to the stored alternative; nullptr when it holds another.
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* Get() {
    return std::get_if<T>(&value_);
  }

  // The object reference, or an empty pointer when the value is no object.
  ObjectPtr AsObject() const;
  // The object cast to T, or empty when it holds no object or another class.
  template <class T>
  std::shared_ptr<T> As() const {
    return std::dynamic_pointer_cast<T>(AsObject());
  }

  // Identity of the stored value: same type and same content (objects by
  // pointer). Not the platform's comparison: use Equals for that.
  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  using Storage = std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, float,
                               double, Currency, Date, std::string, Bytes, VariantArray, ObjectPtr>;
  Storage value_;
};

// Conversions. Each raises kiv::Error: 13 for a value that cannot convert
// (texts that are no number, Bytes, arrays, objects), 94 for Null, 6 for
// overflow.
//
// CStr: Empty -> "", True/False -> "True"/"False"; Doubles with up to 15
// significant digits, Singles 7, exponent form from 1E+15 (Singles 1E+07)
// upwards and below 0.0001 ("1E-05"); Currency with up to four decimals; all
// with the user's decimal separator and no thousands separator. A date is
// written "yyyy-mm-dd hh:mm:ss" (the year without leading zeros), the date
// alone when the time is midnight, "hh:mm:ss" alone on day 0 (1899-12-30).
KIV_API std::string CStr(const Variant& v);
// CLng, CInt: halves round to even; Empty -> 0, True -> -1, a date -> its day
// number rounded, a text is read by ParseNumber and then rounded.
KIV_API std::int32_t CLng(const Variant& v);
KIV_API std::int16_t CInt(const Variant& v);
// Non-zero numbers are True; texts "True"/"False" in any letter case or a
// numeric text; Empty -> False.
KIV_API bool CBool(const Variant& v);
// Empty -> 0, True -> -1, a date -> its serial, a text by ParseNumber.
KIV_API double CDbl(const Variant& v);
KIV_API float CSng(const Variant& v);
KIV_API Currency CCur(const Variant& v);
// A date as it is; a number as the serial (6 outside the years 100 to 9999);
// a text that ParseDate reads.
KIV_API Date CDate(const Variant& v);

// Text of a value as `&` builds it: Null is the empty text.
KIV_API std::string TextOf(const Variant& v);
// a & b.
KIV_API std::string Concat(const Variant& a, const Variant& b);

KIV_API bool IsDate(const Variant& v);
KIV_API bool IsNumeric(const Variant& v);

// Reads a text as a number under the user's decimal separator: spaces and
// tabs around, a leading sign, an exponent, &H and &O prefixes (16-bit when
// the value fits, else 32-bit, two's complement: "&HFFFF" is -1). No
// thousands separators. nullopt when it is no number or beyond the Double
// range; values too small for a Double read as 0.
KIV_API std::optional<double> ParseNumber(std::string_view text);
// Reads a text as a date, a time, or both: "yyyy-mm-dd[ hh:mm[:ss]]",
// "m/d/yyyy[ hh:mm[:ss]]", "hh:mm[:ss][ AM|PM]", spaces around allowed. The
// date may also name its month: "Oct 31, 2004", "31 October 2004" (English
// names or their first three letters, any letter case; a comma or blanks
// before the year). Years 100 to 9999 (three or four digits), one or two
// digits for the other fields, real calendar days only. A time alone is a
// date on day 0. nullopt when the text is none of these.
KIV_API std::optional<Date> ParseDate(std::string_view text);

// The platform's "=" between two variants: nullopt when either side is Null.
// Numbers by value (a date as its day number), texts exactly, Empty equals
// 0 and ""; a number and a text are never equal. Error 13 when either side
// is an object, an array or Bytes.
KIV_API std::optional<bool> Equals(const Variant& a, const Variant& b);

// Letter case by the Unicode case tables, one character for one character;
// covers non-ASCII letters ("süd" -> "SÜD"). UTF-8 in and out; bytes that are
// no valid UTF-8 pass through unchanged.
KIV_API std::string UCase(std::string_view text);
KIV_API std::string LCase(std::string_view text);
// True when two keys are equal without regard to letter case.
KIV_API bool KeysEqual(std::string_view a, std::string_view b);
// Removes spaces (character 32) only.
KIV_API std::string Trim(std::string_view text);

}  // namespace kiv
