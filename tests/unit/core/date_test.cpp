/*
 * Checks the conversion between date serials and calendar fields, and the reading of dates from
 * text. A serial counts days in its whole part and the time of day in its fraction. The first
 * tests go both ways between serials and parts, including rollover, negative serials, rounding and
 * the allowed years. The rest feed accepted and refused texts to ParseDate and compare IsDate for
 * texts and for other value types.
 */
#include <gtest/gtest.h>

#include "kiv/variant.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

using testing::RaisedNumber;

TEST(Date, CountsDaysFrom1899December30) {
  EXPECT_EQ(Date::FromParts(1899, 12, 30).Serial(), 0);
  // December 30 is day 0 and December 31 is day 1, which makes January 1 day 2. Noon adds 0.5, as
  // in 38291.5 below.
  EXPECT_EQ(Date::FromParts(1900, 1, 1).Serial(), 2);
  EXPECT_EQ(Date::FromParts(2004, 10, 31, 12).Serial(), 38291.5);
  // The first and last days of the allowed range, years 100 to 9999.
  EXPECT_EQ(Date::FromParts(100, 1, 1).Serial(), -657434);
  EXPECT_EQ(Date::FromParts(9999, 12, 31).Serial(), 2958465);
  EXPECT_EQ(Date(38291.5).Parts(), (DateParts{2004, 10, 31, 12, 0, 0}));
}

// Fields outside their range carry into the next larger one. Month 0 is December of the year
// before, so month -11 of 2004 is January 2003. Day 0 is the last day of the previous month, which
// depends on the leap year: February 29 in 2004 but 28 in 2003.
TEST(Date, RollsOverOutOfRangeFields) {
  const struct {
    DateParts given;
    DateParts expected;
  } cases[] = {
      {{2004, 13, 1}, {2005, 1, 1}},
      {{2004, 0, 15}, {2003, 12, 15}},
      {{2004, -11, 1}, {2003, 1, 1}},
      {{2004, 3, 0}, {2004, 2, 29}},
      {{2003, 3, 0}, {2003, 2, 28}},
      {{2004, 2, 30}, {2004, 3, 1}},
      {{2004, 12, 31, 23, 59, 60}, {2005, 1, 1, 0, 0, 0}},
      {{2004, 1, 1, 0, -1, 0}, {2003, 12, 31, 23, 59, 0}},
      {{2004, 1, 1, 25, 0, 0}, {2004, 1, 2, 1, 0, 0}},
      {{2004, 1, 1, 0, 0, -3600}, {2003, 12, 31, 23, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date::FromParts(c.given).Parts(), c.expected)
        << c.given.year << "-" << c.given.month << "-" << c.given.day;
  }
}

TEST(Date, CountsTheFractionForwardFromMidnightBeforeDayZero) {
  EXPECT_EQ(Date(-1.25).Parts(), (DateParts{1899, 12, 29, 6, 0, 0}));
  EXPECT_EQ(Date(-0.25).Parts(), (DateParts{1899, 12, 30, 6, 0, 0}));
  EXPECT_EQ(Date(-2.75).Parts(), (DateParts{1899, 12, 28, 18, 0, 0}));
  EXPECT_EQ(Date::FromParts(1899, 12, 29, 6).Serial(), -1.25);
  EXPECT_EQ(Date::FromParts(1899, 12, 28, 18).Serial(), -2.75);
  EXPECT_EQ(Date::FromParts(1899, 12, 30, 6).Serial(), 0.25);
}

TEST(Date, RoundsToWholeSeconds) {
  const double second = 1.0 / 86400;
  EXPECT_EQ(Date(10 + 5.4 * second).Parts().second, 5);
  EXPECT_EQ(Date(10 + 5.6 * second).Parts().second, 6);
  // 86399.6 seconds round to 86400, a full day, so the carry must reach the date: day 10 is
  // January 9 and the result is midnight on January 10. The negative case below carries from
  // December 29 to 30.
  EXPECT_EQ(Date(10 + 86399.6 * second).Parts(), (DateParts{1900, 1, 10, 0, 0, 0}));
  EXPECT_EQ(Date(-1 - 86399.6 * second).Parts(), (DateParts{1899, 12, 30, 0, 0, 0}));
}

TEST(Date, RaisesOutsideTheYears100To9999) {
  EXPECT_EQ(RaisedNumber([] { Date::FromParts(99, 12, 31); }), 5);
  // The fields start within range, but hour 24 carries into the year 10000.
  EXPECT_EQ(RaisedNumber([] { Date::FromParts(9999, 12, 31, 24); }), 5);
  EXPECT_EQ(RaisedNumber([] { Date::FromParts(10000, 1, 1); }), 5);
  // A month at the top of the integer range must raise the same error and not overflow while it is
  // carried into years.
  EXPECT_EQ(RaisedNumber([] { Date::FromParts(2000, 2147483647, 1); }), 5);
  EXPECT_EQ(RaisedNumber([] { Date(3e6).Parts(); }), 5);
  // Day -657435 is one day before January 1 of the year 100.
  EXPECT_EQ(RaisedNumber([] { Date(-657435.5).Parts(); }), 5);
}

// A text without a time means midnight, and a time without a date falls on day zero, 1899-12-30.
// Years need three or four digits. On the 12-hour clock 12 AM is hour 0 and 12 PM is hour 12.
// Month names match in either case, in full or as three letters.
TEST(ParseDate, ReadsTheAcceptedForms) {
  const struct {
    const char* text;
    DateParts expected;
  } cases[] = {
      {"2004-10-31", {2004, 10, 31}},
      {"2004-10-31 14:30", {2004, 10, 31, 14, 30, 0}},
      {"2004-10-31 14:30:05", {2004, 10, 31, 14, 30, 5}},
      {"2004-1-5 7:05:09", {2004, 1, 5, 7, 5, 9}},
      {"999-02-01 00:00:00", {999, 2, 1}},
      {"0100-01-01", {100, 1, 1}},
      {"10/31/2004", {2004, 10, 31}},
      {"2/29/2004 2:30 PM", {2004, 2, 29, 14, 30, 0}},
      {"10/31/2004 12:00:01 am", {2004, 10, 31, 0, 0, 1}},
      {"14:30:05", {1899, 12, 30, 14, 30, 5}},
      {"12:15 PM", {1899, 12, 30, 12, 15, 0}},
      {"9:00AM", {1899, 12, 30, 9, 0, 0}},
      {"  2004-10-31  ", {2004, 10, 31}},
      {"Oct 31, 2004", {2004, 10, 31}},
      {"october 31 2004", {2004, 10, 31}},
      {"31 October 2004", {2004, 10, 31}},
      {"31 OCT, 2004", {2004, 10, 31}},
      {"Sep 9,2004", {2004, 9, 9}},
      {"October 31, 2004 2:30 PM", {2004, 10, 31, 14, 30, 0}},
      {"29 feb 2004 14:30:05", {2004, 2, 29, 14, 30, 5}},
      {"  May 1, 999  ", {999, 5, 1}},
      {"1 January 100", {100, 1, 1}},
      {"December 31, 9999 23:59:59", {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    const auto date = ParseDate(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(date->Parts(), c.expected) << c.text;
  }
}

// The near misses mark the limits of each form: "31/10/2004" fails because the slash form puts the
// month first, "Octo" and "Sept" are neither full names nor three letters, and "13:00 PM" and
// "0:30 AM" lie outside hours 1 to 12. Days are checked against the real month, and leftover
// characters make the whole text fail.
TEST(ParseDate, RejectsOtherTexts) {
  for (const char* text : {"",
                           " ",
                           "2004-02-30",
                           "2003-02-29",
                           "2004-13-01",
                           "2004-00-10",
                           "2004-10-31x",
                           "2004-10-3114:30",
                           "99-10-31",
                           "10000-01-01",
                           "13/1/2004",
                           "31/10/2004 14:30",
                           "24:00",
                           "12:60",
                           "12:30:60",
                           "13:00 PM",
                           "0:30 AM",
                           "12.5",
                           "38291",
                           "2004-10-31 14",
                           "2004-10-31 14:30:05.5",
                           "2004-10-31T14:30:05",
                           "14:30 2004-10-31",
                           "noon",
                           "Octo 31, 2004",
                           "Octobers 31, 2004",
                           "Okt 31, 2004",
                           "Oct. 31, 2004",
                           "31 Sept 2004",
                           "Oct 32, 2004",
                           "Feb 29, 2003",
                           "31 April 2004",
                           "Oct31, 2004",
                           "31October 2004",
                           "Oct 31",
                           "Oct 2004",
                           "October",
                           "Oct 31, 04",
                           "Oct 31, 10000",
                           "Oct 31,, 2004",
                           "2004 Oct 31",
                           "Oct 31, 2004x",
                           "Oct 31, 2004, 2:30 PM",
                           "Oct 31, 20042:30"}) {
    EXPECT_FALSE(ParseDate(text)) << text;
  }
}

TEST(IsDate, AcceptsDatesAndDateTexts) {
  EXPECT_TRUE(IsDate(Date(1)));
  EXPECT_TRUE(IsDate("2004-10-31 14:30:05"));
  EXPECT_TRUE(IsDate("2004-10-31"));
  EXPECT_TRUE(IsDate("14:30"));
  EXPECT_TRUE(IsDate("Oct 31, 2004"));
  EXPECT_FALSE(IsDate("Octo 31, 2004"));
  EXPECT_FALSE(IsDate("12.5"));
  // A number is not a date even when it would be a valid serial; only the Date type or a readable
  // text counts.
  EXPECT_FALSE(IsDate(38291.0));
  EXPECT_FALSE(IsDate(true));
  EXPECT_FALSE(IsDate(Variant()));
  EXPECT_FALSE(IsDate(Variant::Null()));
}

}  // namespace
}  // namespace kiv
