#include "core/number_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  int count = 0;
  out.digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) out.digits[count++] = *p;
  }
  out.count = count;
  const bool negative = p[1] == '-';
  int exponent = 0;
  for (p += 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  out.exponent = negative ? -exponent : exponent;
}

// The magnitude rounded to `digits` significant digits, as the exact binary
// value rounds. For Doubles (15 digits) the shortest round-trip digits round
// the same way unless they end exactly on the midpoint, which only the exact
// (slower) form settles. A Single widened to a Double has to take that form.
// True when the shortest digits needed no rounding.
bool RoundedDigits(double magnitude, int digits, bool shortest_is_exact, Decimal& out) {
  char buffer[64];
  if (shortest_is_exact) {
    const auto shortest =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    ReadScientific(buffer, shortest.ptr, out);
    if (out.count <= digits) return true;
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
      return false;
    }
  }
  const auto exact = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                   std::chars_format::scientific, digits - 1);
  ReadScientific(buffer, exact.ptr, out);
  return false;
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
  Decimal decimal;
  RoundedDigits(std::fabs(value), digits, from_double, decimal);
  const char* const mantissa = decimal.digits;
  int count = decimal.count;
  const int exponent = decimal.exponent;
  while (count > 1 && mantissa[count - 1] == '0') --count;
  const std::string_view separator = CurrentDecimalSeparator();
  // Written into one buffer first: a single append to out.
  char buffer[128];
  char* p = buffer;
  const auto put = [&p](const char* from, std::size_t n) {
    std::memcpy(p, from, n);
    p += n;
  };
  if (value < 0) *p++ = '-';
  if (exponent >= digits || exponent < -4) {
    *p++ = mantissa[0];
    if (count > 1) {
      put(separator.data(), separator.size());
      put(mantissa + 1, static_cast<std::size_t>(count - 1));
    }
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *p++ = '0';
    p = std::to_chars(p, buffer + sizeof buffer, magnitude).ptr;
  } else if (exponent < 0) {
    *p++ = '0';
    put(separator.data(), separator.size());
    for (int i = -1; i > exponent; --i) *p++ = '0';
    put(mantissa, static_cast<std::size_t>(count));
  } else if (const int whole = exponent + 1; count <= whole) {
    put(mantissa, static_cast<std::size_t>(count));
    for (int i = count; i < whole; ++i) *p++ = '0';
  } else {
    put(mantissa, static_cast<std::size_t>(whole));
    put(separator.data(), separator.size());
    put(mantissa + whole, static_cast<std::size_t>(count - whole));
  }
  out.append(buffer, p);
}

}  // namespace

void AppendDouble(std::string& out, double value) {
  AppendFloating(out, value, 15, true);
}

namespace {

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// FifteenDigitDouble without text, or nullopt when it cannot tell. Scaled
// to 15 digits before the point, the magnitude is an integer plus a
// fraction, off by at most 1/16 from the exact product; the integer nearest
// to it is then the correctly rounded 15 digits unless the fraction lies
// near one half, and dividing it by the same exact power rounds once, as
// reading its text does. A magnitude of at most 15 digits comes back
// unchanged that way, since it is the double nearest to that integer over
// the power.
std::optional<double> QuickFifteenDigits(double magnitude) {
  const auto scaling = ScaleToFifteenDigits(magnitude);
  if (!scaling) return std::nullopt;
  const double scaled = scaling->scaled;
  const auto whole = static_cast<double>(static_cast<std::int64_t>(scaled));
  const double fraction = scaled - whole;
  if (fraction > 0.4375 && fraction < 0.5625) return std::nullopt;
  const double rounded = fraction >= 0.5 ? whole + 1 : whole;
  if (rounded >= 1e15) return std::nullopt;
  return rounded / kExactPowers[scaling->power];
}

}  // namespace

double ExactPowerOfTen(int power) {
  return kExactPowers[power];
}

std::optional<FifteenDigitScaling> ScaleToFifteenDigits(double magnitude) {
  if (!(magnitude >= 1e-7 && magnitude < 1e15)) return std::nullopt;
  // The decimal exponent from the binary one, floor(binary * log10(2))
  // (exact for these exponents), at times one too small: the scaled value
  // then has 16 digits and takes one power less.
  const int binary =
      static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
  int power = 14 - ((binary * 1233) >> 12);
  if (power < 0 || power > 22) return std::nullopt;
  double scaled = magnitude * kExactPowers[power];
  if (scaled >= 1e15) scaled = magnitude * kExactPowers[--power];
  if (!(scaled >= 1e14 && scaled < 1e15)) return std::nullopt;
  return FifteenDigitScaling{scaled, power};
}

std::optional<double> FifteenDigitDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return value;
  if (const auto quick = QuickFifteenDigits(std::fabs(value))) return value < 0 ? -*quick : *quick;
  Decimal decimal;
  if (RoundedDigits(std::fabs(value), 15, true, decimal)) return value;
  // The rounded digits as d.ddd...e<exponent>, read back exactly as the
  // written text would be.
  char buffer[48];
  char* p = buffer;
  if (value < 0) *p++ = '-';
  *p++ = decimal.digits[0];
  *p++ = '.';
  for (int i = 1; i < decimal.count; ++i) *p++ = decimal.digits[i];
  *p++ = 'e';
  p = std::to_chars(p, buffer + sizeof buffer, decimal.exponent).ptr;
  double read = 0;
  if (std::from_chars(buffer, p, read).ec != std::errc() || !std::isfinite(read)) {
    return std::nullopt;
  }
  return read;
}

bool FifteenDigitsAtMost(double value) {
  if (value == 0) return true;
  const double magnitude = std::fabs(value);
  if (const auto quick = QuickFifteenDigits(magnitude)) return *quick == magnitude;
  const auto rounded = FifteenDigitDouble(value);
  return rounded && *rounded == value;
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
