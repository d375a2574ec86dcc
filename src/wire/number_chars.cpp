#include "wire/number_chars.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/number_text.hpp"

namespace kiv::wire {
namespace {

// Decimals of up to this many significant digits are told apart by the
// doubles nearest to them (DBL_DIG).
constexpr int kDigits = 15;
constexpr std::int64_t kDigitsLimit = 1'000'000'000'000'000;  // 10^kDigits
// The magnitudes the quick way takes: normal doubles whose scaling to
// kDigits digits uses an exact power of ten, the fixed form's zeros after
// the point at most six.
constexpr double kSmallest = 1e-7;
constexpr double kLargest = 1e15;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight decimal digits of value (below 10^8), zeros in front.
void WriteEight(char* out, std::uint32_t value) {
  std::uint32_t high = value / 10000, low = value % 10000;
  std::memcpy(out, kPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

// The quick way. A magnitude with a decimal of at most kDigits significant
// digits n / 10^k (the double nearest to it being the magnitude) has no
// other such decimal, so n without its trailing zeros is also the shortest
// round-trip text's digits. Scaling the magnitude to kDigits digits finds
// n: the product is within a quarter of n. Whether n / 10^k comes back to
// the magnitude is tested exactly (one correctly rounded division of exact
// operands, as reading the text rounds). Returns nullptr for a magnitude
// without such a decimal and for one whose scientific form is shorter; out
// has room for 31 bytes.
char* ShortDecimal(char* out, double magnitude) {
  const auto scaling = detail::ScaleToFifteenDigits(magnitude);
  if (!scaling) return nullptr;
  const int k = scaling->power;
  // Exact: the scaled value is below 2^52, where adding a half rounds nothing.
  const auto n = static_cast<std::int64_t>(scaling->scaled + 0.5);
  if (n >= kDigitsLimit || static_cast<double>(n) / detail::ExactPowerOfTen(k) != magnitude) {
    return nullptr;
  }

  // The kDigits digits of n, after one zero.
  char buffer[16];
  WriteEight(buffer, static_cast<std::uint32_t>(n / 100'000'000));
  WriteEight(buffer + 8, static_cast<std::uint32_t>(n % 100'000'000));
  const char* digits = buffer + 1;
  int significant = kDigits;
  while (digits[significant - 1] == '0') --significant;
  int exponent = kDigits - 1 - k;  // of the first digit

  // Lengths of the fixed and the scientific form (an exponent of two digits).
  int whole = exponent + 1;
  int fixedLength =
      exponent < 0 ? significant + 1 - exponent : (significant <= whole ? whole : significant + 1);
  int scientificLength = significant + (significant > 1) + 4;
  if (fixedLength > scientificLength) return nullptr;

  if (exponent < 0) {
    std::memcpy(out, "0.000000", 8);
    out += 1 - exponent;
    std::memcpy(out, digits, kDigits);
    return out + significant;
  }
  // A whole number is the first digits: the rest are zeros.
  std::memcpy(out, digits, kDigits);
  if (significant <= whole) return out + whole;
  out[whole] = '.';
  std::memcpy(out + whole + 1, digits + whole, static_cast<std::size_t>(kDigits - whole));
  return out + significant + 1;
}

}  // namespace

char* ShortestChars(char* first, double value) {
  double magnitude = std::fabs(value);
  if (magnitude >= kSmallest && magnitude < kLargest) {
    char* out = first;
    if (std::signbit(value)) *out++ = '-';
    if (auto* end = ShortDecimal(out, magnitude)) return end;
  }
  return std::to_chars(first, first + kShortestCharsRoom, value).ptr;
}

}  // namespace kiv::wire
