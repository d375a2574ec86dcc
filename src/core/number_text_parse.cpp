#include <charconv>
#include <cstdint>
#include <string>

#include "core/locale_cache.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "&H1F", "&O17": 16-bit when the value fits in 16 bits, else 32-bit, both
// read as two's complement (&HFFFF is -1), as the platform's literals are.
std::optional<double> ParsePrefixed(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size()) return std::nullopt;
  if (value <= 0xFFFF) return static_cast<double>(static_cast<std::int16_t>(value));
  if (value <= 0xFFFFFFFF) return static_cast<double>(static_cast<std::int32_t>(value));
  return std::nullopt;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '&') {
    const char kind = static_cast<char>(text[1] | 0x20);
    if (kind == 'h') return ParsePrefixed(text.substr(2), 16);
    if (kind == 'o') return ParsePrefixed(text.substr(2), 8);
    return std::nullopt;
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::string_view separator = detail::CurrentDecimalSeparator();
  // Copies the number into the form from_chars reads, checking its shape.
  char small[96];
  std::string large;
  char* out = small;
  if (text.size() + 1 > sizeof small) {
    large.resize(text.size() + 1);
    out = large.data();
  }
  char* const begin = out;
  std::size_t i = 0;
  int digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    *out++ = text[i++];
    ++digits;
  }
  if (!separator.empty() && text.substr(i, separator.size()) == separator) {
    i += separator.size();
    *out++ = '.';
    while (i < text.size() && IsDigit(text[i])) {
      *out++ = text[i++];
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  bool tiny = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    *out++ = text[i++];
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      tiny = text[i] == '-';
      *out++ = text[i++];
    }
    if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) *out++ = text[i++];
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(begin, out, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (!tiny) return std::nullopt;
    value = 0;
  } else if (result.ec != std::errc{} || result.ptr != out) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kiv
