/*
 * Checks the text form of variants. CStr raises for Null and for values without text, while TextOf
 * and Concat treat Null as empty. Number texts use the user's decimal separator, so CDbl can read
 * them back under the same setting.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kiv/variant.hpp"
#include "support/locale_override.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

using testing::RaisedNumber;

struct TextCase {
  Variant value;
  const char* expected;
};

// A Double is written with at most 15 significant digits and a Single with 7, so 0.1 + 0.2 gives
// 0.3 and 12345678.9f gives 1.234568E+07. Exponent form starts where the whole part needs more
// digits than that, and for small values between 0.0001 and 0.00001. The lowest Currency is
// included because its scaled value has no positive counterpart in 64 bits.
TEST(CStr, WritesNumbersAsThePlatformDoes) {
  const TextCase cases[] = {
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.9999999999999999, "1"},
      // Shortest digits that end on the midpoint: the exact value decides.
      {556.4543226524335, "556.454322652433"},
      {5.709129450392925, "5.70912945039292"},
      {999999999999999.4, "999999999999999"},
      {99999999999999.99, "100000000000000"},
      {1e15, "1E+15"},
      {999999999999999.0, "999999999999999"},
      {0.00001, "1E-05"},
      {0.0001, "0.0001"},
      {-0.00012345, "-0.00012345"},
      {1.5e-7, "1.5E-07"},
      {-2.5e20, "-2.5E+20"},
      {1e100, "1E+100"},
      {123456.75, "123456.75"},
      {100.0, "100"},
      {-0.0, "0"},
      {0.0, "0"},
      {12345678.9f, "1.234568E+07"},
      {0.1f, "0.1"},
      {1234567.0f, "1234567"},
      {std::int16_t{-32768}, "-32768"},
      {std::int32_t{2147483647}, "2147483647"},
      {Currency{12345}, "1.2345"},
      {Currency{-5000}, "-0.5"},
      {Currency{30000}, "3"},
      {Currency{INT64_MIN}, "-922337203685477.5808"},
      {true, "True"},
      {false, "False"},
      {Variant(), ""},
      {"text", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(CStr(c.value), c.expected);
}

// Midnight drops the time part, and a value with day 0 shows the time alone. For negative values
// the fraction still counts forward: -1.25 is day -1, 29 December 1899, plus a quarter day, hence
// 06:00.
TEST(CStr, WritesDatesInTheLibrarysDateTimeText) {
  EXPECT_EQ(CStr(Date::FromParts(2004, 10, 31, 14, 30, 5)), "2004-10-31 14:30:05");
  EXPECT_EQ(CStr(Date::FromParts(2004, 10, 31)), "2004-10-31");
  EXPECT_EQ(CStr(Date::FromParts(999, 2, 1)), "999-02-01");
  EXPECT_EQ(CStr(Date(0.75)), "18:00:00");
  EXPECT_EQ(CStr(Date(0.0)), "00:00:00");
  EXPECT_EQ(CStr(Date(-1.25)), "1899-12-29 06:00:00");
}

TEST(CStr, UsesTheUsersDecimalSeparator) {
  testing::ScopedDecimalSeparator comma(",");
  EXPECT_EQ(CStr(3.25), "3,25");
  EXPECT_EQ(CStr(1.5e-7), "1,5E-07");
  EXPECT_EQ(CStr(Currency{12345}), "1,2345");
  EXPECT_EQ(CStr(2.5f), "2,5");
  EXPECT_EQ(Concat("0", 3.7), "03,7");
}

TEST(CStr, RaisesForNullAndValuesWithoutText) {
  EXPECT_EQ(RaisedNumber([] { CStr(Variant::Null()); }), 94);
  EXPECT_EQ(RaisedNumber([] { CStr(Bytes{65}); }), 13);
  EXPECT_EQ(RaisedNumber([] { CStr(VariantArray{}); }), 13);
  struct Thing : Object {};
  EXPECT_EQ(RaisedNumber([] { CStr(std::make_shared<Thing>()); }), 13);
}

TEST(TextOf, TreatsNullAsTheEmptyText) {
  EXPECT_EQ(TextOf(Variant::Null()), "");
  EXPECT_EQ(TextOf(2.5), "2.5");
  // Joining two Nulls also gives an empty text, not Null.
  EXPECT_EQ(Concat("", Variant::Null()), "");
  EXPECT_EQ(Concat(Variant::Null(), Variant()), "");
  EXPECT_EQ(Concat("Tank ", std::int32_t{4}), "Tank 4");
  EXPECT_EQ(Concat(true, 1.5), "True1.5");
}

TEST(CStr, RoundTripsThroughCDbl) {
  for (double value : {0.1, 123.456, -98765.4321, 1e-5, 3.0e200, 1.0 / 7}) {
    const double back = CDbl(CStr(value));
    // The text keeps 15 digits, so a value such as 1/7 does not return bit for bit; the tolerance
    // scales with its size.
    EXPECT_NEAR(back, value, std::abs(value) * 1e-14) << CStr(value);
  }
}

}  // namespace
}  // namespace kiv
