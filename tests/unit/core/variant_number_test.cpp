/*
 * Checks the conversions from a variant to Boolean, Double, Single, Currency and Date, and the
 * test for numeric content. The error number tells the cause: 94 for Null, 13 for a value that
 * cannot be read, and 6 for one outside the target's range. Texts are read with the user's decimal
 * separator, which some tests replace for their own scope.
 */
#include <gtest/gtest.h>

#include "kiv/variant.hpp"
#include "support/locale_override.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

using testing::RaisedNumber;

TEST(CBool, ConvertsNumbersTextsAndEmpty) {
  const struct {
    Variant value;
    bool expected;
  } cases[] = {
      {std::int32_t{0}, false},
      {std::int16_t{3}, true},
      {-0.5, true},
      {0.0, false},
      {Currency{1}, true},
      {Currency{0}, false},
      {"True", true},
      {"tRUE", true},
      {"FALSE", false},
      {"0", false},
      {"-1", true},
      {" 2.5 ", true},
      {Variant(), false},
      {true, true},
      {Date(1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(CBool(c.value), c.expected) << TextOf(c.value);
}

// The words True and False must match exactly apart from letter case, so a leading space is
// refused, although " 2.5 " is accepted as a number. The empty text raises, while an Empty variant
// gives False.
TEST(CBool, RaisesForNullAndOtherTexts) {
  EXPECT_EQ(RaisedNumber([] { CBool(Variant::Null()); }), 94);
  EXPECT_EQ(RaisedNumber([] { CBool("yes"); }), 13);
  EXPECT_EQ(RaisedNumber([] { CBool(""); }), 13);
  EXPECT_EQ(RaisedNumber([] { CBool(" True"); }), 13);
}

TEST(CDbl, ConvertsEveryScalar) {
  EXPECT_EQ(CDbl(Variant()), 0);
  EXPECT_EQ(CDbl(true), -1);
  EXPECT_EQ(CDbl(std::int32_t{7}), 7);
  EXPECT_EQ(CDbl(2.5f), 2.5);
  EXPECT_EQ(CDbl(Currency{12345}), 1.2345);
  EXPECT_EQ(CDbl(Date(38291.5)), 38291.5);
  EXPECT_EQ(CDbl(" -1.25E2 "), -125);
  // A text too small for a Double becomes 0, but one too large raises 13, the error for unreadable
  // text, and not the overflow error 6.
  EXPECT_EQ(CDbl("1e-400"), 0);
  EXPECT_EQ(RaisedNumber([] { CDbl(Variant::Null()); }), 94);
  EXPECT_EQ(RaisedNumber([] { CDbl("1,5"); }), 13);
  EXPECT_EQ(RaisedNumber([] { CDbl("1e400"); }), 13);
  EXPECT_EQ(RaisedNumber([] { CDbl(Bytes{}); }), 13);
}

TEST(CDbl, ReadsTheUsersDecimalSeparator) {
  // The override lasts as long as this object, so it needs a name; an unnamed temporary would end
  // at once.
  testing::ScopedDecimalSeparator comma(",");
  EXPECT_EQ(CDbl("1,5"), 1.5);
  EXPECT_EQ(CDbl("-0,25e1"), -2.5);
  EXPECT_EQ(RaisedNumber([] { CDbl("1.5"); }), 13);
  EXPECT_EQ(CDbl(CStr(1234.5678)), 1234.5678);
}

TEST(CSng, OverflowsOutsideTheSingleRange) {
  EXPECT_EQ(CSng(1.5), 1.5f);
  EXPECT_EQ(CSng("0.25"), 0.25f);
  // The largest Single is about 3.4E+38.
  EXPECT_EQ(RaisedNumber([] { CSng(1e39); }), 6);
  EXPECT_EQ(RaisedNumber([] { CSng(-1e39); }), 6);
}

TEST(CCur, RoundsToFourDecimalsHalfToEven) {
  // The scaled value is the amount times 10000: 1.23456 gives 12345.6 and so 12346. Halves go to
  // the even neighbour: 0.00025 is 2.5 and gives 2, 0.00035 is 3.5 and gives 4.
  EXPECT_EQ(CCur(1.23456).scaled, 12346);
  EXPECT_EQ(CCur(0.00025).scaled, 2);
  EXPECT_EQ(CCur(0.00035).scaled, 4);
  EXPECT_EQ(CCur("12.5").scaled, 125000);
  EXPECT_EQ(CCur(std::int32_t{-3}).scaled, -30000);
  EXPECT_EQ(CCur(true).scaled, -10000);
  EXPECT_EQ(CCur(Variant()).scaled, 0);
  EXPECT_EQ(CCur(Currency{7}).scaled, 7);
  // Scaled, this would be 1E+19, beyond the 64-bit limit of about 9.22E+18.
  EXPECT_EQ(RaisedNumber([] { CCur(1e15); }), 6);
  EXPECT_EQ(RaisedNumber([] { CCur(Variant::Null()); }), 94);
  EXPECT_EQ(RaisedNumber([] { Currency::FromDouble(-1e15); }), 6);
}

TEST(CDate, ConvertsDatesNumbersAndDateTexts) {
  EXPECT_EQ(CDate(Date(5.5)), Date(5.5));
  EXPECT_EQ(CDate(38291.25), Date(38291.25));
  EXPECT_EQ(CDate(std::int32_t{1}), Date(1));
  EXPECT_EQ(CDate("2004-10-31 06:00"), Date::FromParts(2004, 10, 31, 6));
  EXPECT_EQ(RaisedNumber([] { CDate(Variant::Null()); }), 94);
  EXPECT_EQ(RaisedNumber([] { CDate("tomorrow"); }), 13);
  // The number 12.5 would convert, but its text is refused: a text has to be written as a date.
  EXPECT_EQ(RaisedNumber([] { CDate("12.5"); }), 13);
  EXPECT_EQ(RaisedNumber([] { CDate(1e9); }), 6);
}

TEST(IsNumeric, AcceptsNumbersAndNumericTextsOnly) {
  EXPECT_TRUE(IsNumeric(std::int32_t{1}));
  EXPECT_TRUE(IsNumeric(true));
  EXPECT_TRUE(IsNumeric(Variant()));
  EXPECT_TRUE(IsNumeric(Currency{1}));
  EXPECT_TRUE(IsNumeric("12.5"));
  EXPECT_TRUE(IsNumeric(" -3 "));
  EXPECT_TRUE(IsNumeric("&H1F"));
  EXPECT_FALSE(IsNumeric(Variant::Null()));
  EXPECT_FALSE(IsNumeric(Date(1)));
  // Dates are not numeric either as values or as texts, though CDbl does convert a Date value.
  EXPECT_FALSE(IsNumeric("2004-10-31 14:30:05"));
  EXPECT_FALSE(IsNumeric("2004-10-31"));
  EXPECT_FALSE(IsNumeric(""));
  EXPECT_FALSE(IsNumeric("Tank 1.2"));
  EXPECT_FALSE(IsNumeric(Bytes{}));
}

TEST(IsNumeric, FollowsTheUsersDecimalSeparator) {
  testing::ScopedDecimalSeparator comma(",");
  EXPECT_TRUE(IsNumeric("12,5"));
  EXPECT_FALSE(IsNumeric("12.5"));
  EXPECT_FALSE(IsNumeric("2004-10-31 14:30:05"));
}

}  // namespace
}  // namespace kiv
