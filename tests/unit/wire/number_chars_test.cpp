// The shortest number text is std::to_chars's own, character for character:
// decimals of every length and exponent around the quick way's bounds,
// neighbours of powers of ten, random bit patterns, and the specials.
#include "wire/number_chars.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace kiv::wire {
namespace {

// Counts mismatches (and reports the first few) rather than stopping at one.
class Compare {
 public:
  // Both texts are cut by their returned end pointers, since neither function adds a terminating
  // zero. Only characters are compared, so 0 and -0 count as different, and NaN, which never
  // equals itself as a number, can be checked like the rest.
  void operator()(double value) {
    char expected[64];
    auto expectedEnd = std::to_chars(expected, expected + sizeof(expected), value).ptr;
    char got[kShortestCharsRoom];
    auto gotEnd = ShortestChars(got, value);
    std::string_view want(expected, static_cast<std::size_t>(expectedEnd - expected));
    std::string_view have(got, static_cast<std::size_t>(gotEnd - got));
    if (want == have) return;
    // Mismatches past the tenth are still counted but no longer printed, so a broad failure does
    // not flood the log. The total is checked when the object goes out of scope at the end of the
    // test.
    if (++mismatches_ <= 10) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(value) << ": to_chars "
                    << want << ", ShortestChars " << have;
    }
  }
  ~Compare() { EXPECT_EQ(mismatches_, 0); }

 private:
  int mismatches_ = 0;
};

TEST(ShortestChars, DecimalsOfEveryLengthAndExponentAsToChars) {
  Compare compare;
  std::mt19937_64 random(20261223);
  for (int digits = 1; digits <= 17; ++digits) {
    auto limit = static_cast<std::uint64_t>(std::pow(10.0, digits));
    // The lower bound keeps the leading digit nonzero, so the number has exactly the wanted
    // length: three digits give 100 to 999. The largest limit, 10^17, still fits 64 bits.
    std::uniform_int_distribution<std::uint64_t> mantissa(limit / 10, limit - 1);
    for (int exponent = -30; exponent <= 25; ++exponent) {
      for (int i = 0; i < 400; ++i) {
        // The double nearest to mantissa * 10^exponent, as a reader makes it.
        auto text = std::to_string(mantissa(random)) + "e" + std::to_string(exponent);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        compare(value);
        compare(-value);
        // The value is positive here, so these are the doubles directly below and above it. They
        // lie one step from a short decimal but usually need 16 or 17 digits, which catches text
        // rounded to the wrong neighbour.
        compare(std::nextafter(value, 0.0));
        compare(std::nextafter(value, HUGE_VAL));
      }
    }
  }
}

TEST(ShortestChars, PowersOfTenBoundsAndMeasuredValuesAsToChars) {
  Compare compare;
  for (int exponent = -30; exponent <= 30; ++exponent) {
    // A last-bit error in pow does no harm, because both texts are made from the same double.
    double power = std::pow(10.0, exponent);
    for (double scale : {1.0, 2.0, 5.0, 9.0, 9.5, 9.99, 1.25}) {
      double value = power * scale;
      double below = value, above = value;
      // The first step compares the value itself twice; the other three move outward, so three
      // neighbours on either side are covered.
      for (int step = 0; step < 4; ++step) {
        compare(below);
        compare(above);
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, HUGE_VAL);
      }
    }
  }
  // Readings kept to a few decimals, and sums and quotients of them.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> reading(-1000.0, 1000.0);
  for (int i = 0; i < 200'000; ++i) {
    double value = reading(random);
    // For example 12.3456 becomes 12345.6, rounds to 12346 and is divided to the double nearest
    // 12.346.
    compare(std::round(value * 1000.0) / 1000.0);
    compare(std::round(value * 10.0) / 10.0);
    compare(std::round(value));
    // The addition can leave a rounding error in the last bit, as in 0.2 + 0.1, whose shortest
    // text is 0.30000000000000004.
    compare(std::round(value * 100.0) / 100.0 + 0.1);
    compare(value);
    compare(value / 3.0);
  }
}

TEST(ShortestChars, RandomBitPatternsAndSpecialsAsToChars) {
  Compare compare;
  std::mt19937_64 random(11);
  for (int i = 0; i < 300'000; ++i) compare(std::bit_cast<double>(random()));
  // Bit patterns of the quick way's magnitudes.
  std::uniform_int_distribution<std::uint64_t> bits(std::bit_cast<std::uint64_t>(1e-8),
                                                    std::bit_cast<std::uint64_t>(1e16));
  for (int i = 0; i < 300'000; ++i) compare(std::bit_cast<double>(bits(random)));
  using Limits = std::numeric_limits<double>;
  for (double value : {0.0,
                       -0.0,
                       1.0,
                       -1.0,
                       Limits::min(),
                       Limits::denorm_min(),
                       Limits::max(),
                       Limits::infinity(),
                       -Limits::infinity(),
                       Limits::quiet_NaN(),
                       1e-7,
                       1e15,
                       123456789012345.0,
                       999999999999999.0,
                       0.1,
                       0.2,
                       0.3,
                       1e-5,
                       1e-4,
                       1e-3,
                       0.00012,
                       12e10,
                       1.5e14,
                       100.0,
                       1e14}) {
    compare(value);
    compare(-value);
  }
}

}  // namespace
}  // namespace kiv::wire
