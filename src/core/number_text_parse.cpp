/*
 * Turns text into a Double, or nullopt unless everything between the outer blanks is one number.
 * Longer texts starting with & go to the hexadecimal and octal reader. The others lose their sign,
 * are checked for shape against the user's decimal separator, and only then reach std::from_chars,
 * which computes the value. The sign is put back last.
 */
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
  // The width follows the value, not the count of digits: &H8000 is -32768, &H10000 is 65536 and
  // &HFFFFFFFF is -1.
  if (value <= 0xFFFF) return static_cast<double>(static_cast<std::int16_t>(value));
  if (value <= 0xFFFFFFFF) return static_cast<double>(static_cast<std::int32_t>(value));
  return std::nullopt;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '&') {
    // Setting bit 0x20 lowers an ASCII letter, so H and h take the same branch.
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
  // Checks the shape: digits, a separator, digits, an exponent.
  std::size_t i = 0;
  std::size_t digits = 0;
  const auto skip_digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - start;
  };
  digits += skip_digits();
  std::size_t separator_at = std::string_view::npos;
  // An empty separator would match at every position, hence the first test.
  if (!separator.empty() && text.substr(i, separator.size()) == separator) {
    separator_at = i;
    i += separator.size();
    digits += skip_digits();
  }
  // One digit on either side of the separator is enough: with "." as separator, "5." and ".5"
  // pass, while "." or a lone sign ends here.
  if (digits == 0) return std::nullopt;
  bool tiny = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) tiny = text[i++] == '-';
    if (skip_digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars reads "." only: other separators are replaced in a copy.
  std::string copy;
  // text comes to view copy, so copy has to live until from_chars is done.
  if (separator_at != std::string_view::npos && separator != ".") {
    copy.reserve(text.size());
    copy.append(text.substr(0, separator_at)).append(1, '.');
    copy.append(text.substr(separator_at + separator.size()));
    text = copy;
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike, and the exponent's sign tells them apart:
    // 1E-999 becomes 0, 1E999 gives nullopt.
    if (!tiny) return std::nullopt;
    value = 0;
  } else if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kiv
