#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/locale_cache.hpp"

namespace kiv::detail {
namespace {

// Writes value rounded to `digits` significant digits; exponent form when the
// rounded decimal exponent is at least `digits` or below -4.
void AppendFloating(std::string& out, double value, int digits) {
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
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, digits - 1);
  // buffer: [-]d[.ddd]e(+|-)xx
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char mantissa[32];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') mantissa[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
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
  AppendFloating(out, value, 15);
}

void AppendSingle(std::string& out, float value) {
  AppendFloating(out, value, 7);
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
