/*
 * Checks the conversions to 32-bit and 16-bit whole numbers. A value is first read as a number,
 * then rounded with halves to even, and then checked against the range. Unreadable values raise
 * 13, rounded results out of range raise 6, and Null raises 94.
 */
#include <gtest/gtest.h>

#include "kiv/variant.hpp"
#include "support/locale_override.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

using testing::RaisedNumber;

struct WholeCase {
  Variant value;
  std::int32_t expected;
};

// Halves go to the even neighbour, so 1.5 and 2.5 both give 2. Just past the half the nearest
// number wins: Currency -25001 is -2.5001 and gives -3. 2147483647.4 still fits because rounding
// comes before the range check.
TEST(CLng, RoundsHalvesToEven) {
  const WholeCase cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-1.5, -2},
      {-0.5, 0},
      {2.4999, 2},
      {2.5001, 3},
      {3.7f, 4},
      {Currency{25000}, 2},
      {Currency{35000}, 4},
      {Currency{-25000}, -2},
      {Currency{-25001}, -3},
      {Date(1.5), 2},
      {Date(2.75), 3},
      {true, -1},
      {false, 0},
      {Variant(), 0},
      {std::int16_t{-7}, -7},
      {2147483647.4, 2147483647},
      {-2147483648.0, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CLng(c.value), c.expected) << CStr(c.value);
}

// Four hex digits are read as a signed 16-bit number, so &HFFFF is -1, while &H10000 is 65536.
TEST(CLng, ReadsNumericTexts) {
  const WholeCase cases[] = {
      {"12", 12},         {"  12  ", 12}, {"+12", 12},  {"-12", -12}, {"2.5", 2},    {"3.5", 4},
      {"1E3", 1000},      {"1.5e+1", 15}, {"25e-1", 2}, {"&H1F", 31}, {"&hff", 255}, {"&HFFFF", -1},
      {"&H10000", 65536}, {"&O17", 15},   {".5", 0},    {"7.", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(CLng(c.value), c.expected) << *c.value.Get<std::string>();
}

TEST(CLng, RaisesForValuesThatDoNotConvert) {
  const struct {
    Variant value;
    std::int32_t error;
  } cases[] = {
      {Variant::Null(), 94},
      {"", 13},
      {" ", 13},
      {"abc", 13},
      {"12abc", 13},
      {"1 2", 13},
      {"1e", 13},
      {"&H", 13},
      {"&HG", 13},
      {"2004-10-31", 13},
      {"--1", 13},
      {2147483647.5, 6},
      {-2147483648.6, 6},
      {1e300, 6},
      {"3000000000", 6},
      {Currency{21474836480000}, 6},
      {Bytes{1, 2}, 13},
      {VariantArray{Variant(std::int32_t{1})}, 13},
  };
  for (const auto& c : cases) {
    // The type is logged because some of these values, such as Null, have no text and CStr would
    // raise.
    EXPECT_EQ(RaisedNumber([&] { CLng(c.value); }), c.error) << static_cast<int>(c.value.Type());
  }
}

TEST(CInt, UsesTheSixteenBitRange) {
  EXPECT_EQ(CInt(32767.4), 32767);
  EXPECT_EQ(CInt(-32768.0), -32768);
  EXPECT_EQ(CInt(std::int32_t{-5}), -5);
  EXPECT_EQ(CInt("2.5"), 2);
  // Rounds to 32768, one past the range.
  EXPECT_EQ(RaisedNumber([] { CInt(32767.5); }), 6);
  EXPECT_EQ(RaisedNumber([] { CInt(std::int32_t{40000}); }), 6);
  EXPECT_EQ(RaisedNumber([] { CInt(Variant::Null()); }), 94);
}

// The loaders' zero-prefixed reading: "0" & value, then CLng.
TEST(CLng, ReadsZeroPrefixedValues) {
  // The prefix turns Null and the empty text into 0 and leaves positive numbers as they are. A
  // negative number breaks it: -5 becomes 0-5, which raises 13.
  EXPECT_EQ(Concat("0", Variant::Null()), "0");
  EXPECT_EQ(CLng(Concat("0", Variant::Null())), 0);
  EXPECT_EQ(Concat("0", std::int32_t{12}), "012");
  EXPECT_EQ(CLng(Concat("0", std::int32_t{12})), 12);
  EXPECT_EQ(Concat("0", 3.7), "03.7");
  EXPECT_EQ(CLng(Concat("0", 3.7)), 4);
  EXPECT_EQ(Concat("0", std::int32_t{-5}), "0-5");
  EXPECT_EQ(RaisedNumber([] { CLng(Concat("0", std::int32_t{-5})); }), 13);
  EXPECT_EQ(CLng(Concat("0", "")), 0);
}

TEST(CLng, ReadsTextsWithTheUsersDecimalSeparator) {
  testing::ScopedDecimalSeparator comma(",");
  EXPECT_EQ(CLng("3,7"), 4);
  // Concat writes 03,7 and CLng reads it with the same separator, so the prefixed reading works in
  // this locale too.
  EXPECT_EQ(CLng(Concat("0", 3.7)), 4);
  EXPECT_EQ(CLng("2,5"), 2);
  // "." is no decimal separator in such a locale.
  EXPECT_EQ(RaisedNumber([] { CLng("3.7"); }), 13);
}

}  // namespace
}  // namespace kiv
