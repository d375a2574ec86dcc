#include "core/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "support/locale_override.hpp"

namespace kiv {
namespace {

// What the platform's round trip of a Double through its text gives: the
// text written with 15 significant digits, read back.
std::optional<double> ThroughText(double value) {
  std::string text;
  detail::AppendDouble(text, value);
  return ParseNumber(text);
}

// The quick way must agree with the text bit for bit, and FifteenDigitsAtMost
// with it: random doubles of every magnitude, decimals of up to 15 digits,
// and values just around the midpoints between two 15-digit decimals.
TEST(FifteenDigitDouble, AgreesWithTheTextRoundTrip) {
  testing::ScopedDecimalSeparator point(".");
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> exponent(-30, 60);
  std::uniform_int_distribution<std::int64_t> digits(100'000'000'000'000, 999'999'999'999'999);
  std::vector<double> values = {0.1 + 0.2,
                                1.0 / 3,
                                -2.0 / 3,
                                1e-7,
                                9.99999999999999e14,
                                1e15,
                                0.30000000000000004,
                                123.456,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 100'000; ++i) {
    const double scale = std::pow(10.0, exponent(random));
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * scale);
    const double decimal = static_cast<double>(digits(random));
    values.push_back(decimal / 1e15 * scale);
    // Half a unit of the 15th digit away, and a hair either side of that.
    const double midpoint = (decimal * 10 + 5) / 1e16 * scale;
    values.push_back(midpoint);
    values.push_back(std::nextafter(midpoint, 0.0));
    values.push_back(std::nextafter(midpoint, 1e300));
  }
  for (const double value : values) {
    for (const double signed_value : {value, -value}) {
      const auto expected = ThroughText(signed_value);
      const auto got = detail::FifteenDigitDouble(signed_value);
      ASSERT_EQ(got.has_value(), expected.has_value() && std::isfinite(*expected)) << signed_value;
      if (got) {
        ASSERT_EQ(*got, *expected) << std::hexfloat << signed_value;
      }
      // The check that spares walks the rounding says the same.
      ASSERT_EQ(detail::FifteenDigitsAtMost(signed_value), got && *got == signed_value)
          << std::hexfloat << signed_value;
    }
  }
}

TEST(FifteenDigitDouble, KeepsShortValuesAndTheSignOfZero) {
  EXPECT_EQ(detail::FifteenDigitDouble(0.1), 0.1);
  EXPECT_EQ(detail::FifteenDigitDouble(0.1 + 0.2), 0.3);
  EXPECT_TRUE(std::signbit(*detail::FifteenDigitDouble(-0.0)));
  EXPECT_FALSE(detail::FifteenDigitDouble(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(detail::FifteenDigitDouble(-std::numeric_limits<double>::infinity()));
}

}  // namespace
}  // namespace kiv
