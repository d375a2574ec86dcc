#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/locale_cache.hpp"

namespace kiv::detail {
namespace {

// Significant digits and decimal exponent of a finite, non-zero magnitude.
struct Decimal {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

// Reads the output of to_chars in scientific form: d[.ddd]e(+|-)xx.
void ReadScientific(const char* p, const char* end, Decimal& out) {
  out.count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, out.exponent);
}

// The magnitude rounded to `digits` significant digits, as the exact binary
// value rounds. For Doubles (15 digits) the shortest round-trip digits round
// the same way unless they end exactly on the midpoint, which only the exact
// (slower) form settles. A Single widened to a Double has to take that form.
void RoundedDigits(double magnitude, int digits, bool shortest_is_exact, Decimal& out) {
  char buffer[64];
  if (shortest_is_exact) {
    const auto shortest =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    ReadScientific(buffer, shortest.ptr, out);
    if (out.count <= digits) return;
    const bool midpoint = out.count == digits + 1 && out.digits[digits] == '5';
    if (!midpoint) {
      const bool up = out.digits[digits] >= '5';
      out.count = digits;
      if (up) {
        int i = digits - 1;
        while (i >= 0 && out.digits[i] == '9') out.digits[i--] = '0';
        if (i >= 0) {
          ++out.digits[i];
        } else {
          out.digits[0] = '1';
          out.count = 1;
          ++out.exponent;
        }
      }
      return;
    }
  }
  const auto exact = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                   std::chars_format::scientific, digits - 1);
  ReadScientific(buffer, exact.ptr, out);
}

// Writes value rounded to `digits` significant digits; exponent form when the
// rounded decimal exponent is at least `digits` or below -4. `from_double`
// says that value is a Double, whose shortest digits may be used.
void AppendFloating(std::string& out, double value, int digits, bool from_double) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (value < 0) out += '-';
  Decimal decimal;
  RoundedDigits(std::fabs(value), digits, from_double, decimal);
  char* const mantissa = decimal.digits;
  int count = decimal.count;
  const int exponent = decimal.exponent;
  while (count > 1 && mantissa[count - 1] == '0') --count;
  const std::string_view separator = CurrentDecimalSeparator();
  if (exponent >= digits || exponent < -4) {
    out += mantissa[0];
    if (count > 1) {
      out += separator;
      out.append(mantissa + 1, count - 1);
    }
    out += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    AppendInteger(out, magnitude);
    return;
  }
  if (exponent < 0) {
    out += '0';
    out += separator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(mantissa, count);
    return;
  }
  const int whole = exponent + 1;
  if (count <= whole) {
    out.append(mantissa, count);
    out.append(static_cast<std::size_t>(whole - count), '0');
    return;
  }
  out.append(mantissa, whole);
  out += separator;
  out.append(mantissa + whole, count - whole);
}

}  // namespace

void AppendDouble(std::string& out, double value) {
  AppendFloating(out, value, 15, true);
}

void AppendSingle(std::string& out, float value) {
  AppendFloating(out, value, 7, false);
}

void AppendInteger(std::string& out, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendCurrency(std::string& out, Currency value) {
  unsigned long long magnitude = value.scaled < 0
                                     ? 0ull - static_cast<unsigned long long>(value.scaled)
                                     : static_cast<unsigned long long>(value.scaled);
  if (value.scaled < 0) out += '-';
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                    magnitude / static_cast<unsigned long long>(Currency::kScale));
  out.append(buffer, result.ptr);
  unsigned fraction = static_cast<unsigned>(magnitude % Currency::kScale);
  if (fraction == 0) return;
  char decimals[4];
  for (int i = 3; i >= 0; --i) {
    decimals[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int count = 4;
  while (decimals[count - 1] == '0') --count;
  out += CurrentDecimalSeparator();
  out.append(decimals, count);
}

}  // namespace kiv::detail
