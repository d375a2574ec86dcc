/*
 * Evaluates the clock, date, number and text functions of the expression language from their
 * source text and compares what they give. Each test hands a table of cases to ExpectValues or
 * ExpectErrors, which go on after a mismatch, so one run reports every wrong row. The fixture
 * fixes the time zone and the clock for each test, which gives Now, Date and Time known values.
 * Results compare by type as well as content, so the integer width in the expected column is part
 * of the check.
 */
#include <gtest/gtest.h>

#include "kiv/expression.hpp"
#include "support/zones.hpp"
#include "unit/time/expression_cases.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::ExpectErrors;
using testing::ExpectValues;

// Now is 2004-10-31 14:30:05 local (Central Europe, standard time).
class Functions : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{testing::CentralEurope()};
  // The clock is set in UTC. On this day Central Europe left summer time at 01:00 UTC, so 13:30:05
  // is already one hour behind local time, 14:30:05.
  testing::ScopedClock clock_{At(2004, 10, 31, 13, 30, 5)};
};

// Names match in any case. Time is a date on day 0, 1899-12-30, so adding it to Date, which is at
// midnight, has to give exactly Now again.
TEST_F(Functions, ClockWithOrWithoutBrackets) {
  ExpectValues({
      {"Now", At(2004, 10, 31, 14, 30, 5)},
      {"NOW()", At(2004, 10, 31, 14, 30, 5)},
      {"now() - 1", At(2004, 10, 30, 14, 30, 5)},
      {"Date", At(2004, 10, 31)},
      {"date()", At(2004, 10, 31)},
      {"Time", Date(At(1899, 12, 30, 14, 30, 5))},
      {"Date + Time = Now", true},
  });
}

// DateAdd keeps to the calendar: a day missing in the target month falls back to the month's last,
// so January 31 plus one month is February 29, 2004. A fractional count is cut, 1.9 seconds adding
// 1. DateDiff counts boundaries crossed and not time elapsed, so 10:59 to 11:00 is one hour.
TEST_F(Functions, DateArithmetic) {
  // "m" is the month and "n" the minute. "w" depends on the function: DateAdd adds days, DatePart
  // gives the weekday, and DateDiff counts whole weeks, 30 days making 4. "ww" in DateDiff counts
  // first days of the week, so Saturday to Sunday is 1 with weeks from Sunday and 0 with weeks
  // from Monday.
  ExpectValues({
      {"DateAdd(\"d\", 1, #2004-10-31 02:30#)", At(2004, 11, 1, 2, 30)},
      {"DateAdd(\"m\", 1, #2004-01-31#)", At(2004, 2, 29)},
      {"DateAdd(\"M\", -2, #2004-03-31 06:00#)", At(2004, 1, 31, 6)},
      {"DateAdd(\"yyyy\", 1, #2004-02-29#)", At(2005, 2, 28)},
      {"DateAdd(\"q\", 1, #2004-11-30#)", At(2005, 2, 28)},
      {"DateAdd(\"ww\", 1, #2004-10-31#)", At(2004, 11, 7)},
      {"DateAdd(\"w\", 1, #2004-10-31#)", At(2004, 11, 1)},
      {"DateAdd(\"y\", 1, #2004-10-31#)", At(2004, 11, 1)},
      {"DateAdd(\"h\", -6, Now)", At(2004, 10, 31, 8, 30, 5)},
      {"DateAdd(\"n\", 90, #2004-10-31#)", At(2004, 10, 31, 1, 30)},
      {"DateAdd(\"s\", 1.9, #2004-10-31#)", At(2004, 10, 31, 0, 0, 1)},
      {"DateAdd(\"d\", 1, \"2004-10-31\")", At(2004, 11, 1)},
      {"DateAdd(\"d\", 1, Null)", Variant::Null()},
      {"DateDiff(\"d\", #2004-10-31 23:00#, #2004-11-01 01:00#)", std::int32_t{1}},
      {"DateDiff(\"h\", #2004-10-31 10:59#, #2004-10-31 11:00#)", std::int32_t{1}},
      {"DateDiff(\"n\", #2004-10-31 11:00#, #2004-10-31 10:00#)", std::int32_t{-60}},
      {"DateDiff(\"s\", #2004-10-31#, #2004-10-31 00:01#)", std::int32_t{60}},
      {"DateDiff(\"m\", #2004-01-31#, #2004-02-01#)", std::int32_t{1}},
      {"DateDiff(\"q\", #2004-03-31#, #2004-04-01#)", std::int32_t{1}},
      {"DateDiff(\"yyyy\", #2004-12-31#, #2005-01-01#)", std::int32_t{1}},
      {"DateDiff(\"w\", #2004-10-01#, #2004-10-31#)", std::int32_t{4}},
      {"DateDiff(\"ww\", #2004-10-30#, #2004-10-31#)", std::int32_t{1}},  // Saturday to Sunday
      {"DateDiff(\"ww\", #2004-10-30#, #2004-10-31#, 2)", std::int32_t{0}},
      {"DateDiff(\"d\", Null, Now)", Variant::Null()},
      {"DatePart(\"yyyy\", #2004-10-31#)", std::int16_t{2004}},
      {"DatePart(\"q\", #2004-10-31#)", std::int16_t{4}},
      {"DatePart(\"y\", #2004-10-31#)", std::int16_t{305}},
      {"DatePart(\"w\", #2004-10-31#)", std::int16_t{1}},
      {"DatePart(\"w\", #2004-10-31#, 2)", std::int16_t{7}},
      {"DatePart(\"ww\", #2004-01-03#)", std::int16_t{1}},
      {"DatePart(\"ww\", #2004-01-04#)", std::int16_t{2}},
      {"DatePart(\"ww\", #2004-12-31#)", std::int16_t{53}},
      {"DatePart(\"h\", #2004-10-31 14:30:05#)", std::int16_t{14}},
      {"DatePart(\"n\", #2004-10-31 14:30:05#)", std::int16_t{30}},
      {"DatePart(\"s\", #2004-10-31 14:30:05#)", std::int16_t{5}},
  });
}

// Week numbers under the three rules for week 1; Monday with rule 2 gives
// the ISO week.
TEST_F(Functions, WeekOfYearRules) {
  // The third argument is the first weekday, 1 for Sunday and 2 for Monday; the fourth is the rule
  // for week 1: the week of January 1, the first with at least four days in the year, or the first
  // full one. Days before week 1 take the last number of the previous year. With weeks from Sunday
  // and rule 3, week 1 of 2007 starts on January 7, so January 1 is in week 53 of 2006. For
  // 0100-01-01 the previous year lies before the earliest date and still has to be numbered.
  ExpectValues({
      {"DatePart(\"ww\", #2004-12-31#, 1, 1)", std::int16_t{53}},
      {"DatePart(\"ww\", #2004-12-31#, 0, 0)", std::int16_t{53}},
      {"DatePart(\"ww\", #2004-01-04#, 2, 1)", std::int16_t{1}},
      {"DatePart(\"ww\", #2004-01-05#, 2, 1)", std::int16_t{2}},
      // Rule 2, weeks from Monday.
      {"DatePart(\"ww\", #2003-12-28#, 2, 2)", std::int16_t{52}},
      {"DatePart(\"ww\", #2003-12-29#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #2004-01-01#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #2004-12-31#, 2, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #2005-01-02#, 2, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #2005-01-03#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #2007-12-31#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #2008-12-29#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #2010-01-03#, 2, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #2010-01-04#, 2, 2)", std::int16_t{1}},
      {"DatePart(\"ww\", #0100-01-01#, 2, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #9999-12-31#, 2, 2)", std::int16_t{52}},
      // Rule 2, weeks from Sunday (0 is Sunday too).
      {"DatePart(\"ww\", #2003-12-29#, 1, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #2004-01-01#, 0, 2)", std::int16_t{53}},
      {"DatePart(\"ww\", #2005-01-01#, 1, 2)", std::int16_t{52}},
      {"DatePart(\"ww\", #2005-01-02#, 1, 2)", std::int16_t{1}},
      // Rule 3, weeks from Sunday, in years that begin on Sunday ... Saturday.
      {"DatePart(\"ww\", #2006-01-01#, 1, 3)", std::int16_t{1}},
      {"DatePart(\"ww\", #2007-01-01#, 1, 3)", std::int16_t{53}},
      {"DatePart(\"ww\", #2002-01-01#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2003-01-01#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2004-01-01#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2010-01-01#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2005-01-01#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2006-01-07#, 1, 3)", std::int16_t{1}},
      {"DatePart(\"ww\", #2007-01-06#, 1, 3)", std::int16_t{53}},
      {"DatePart(\"ww\", #2007-01-07#, 1, 3)", std::int16_t{1}},
      {"DatePart(\"ww\", #2005-01-02#, 1, 3)", std::int16_t{1}},
      {"DatePart(\"ww\", #2006-12-31#, 1, 3)", std::int16_t{53}},
      {"DatePart(\"ww\", #2007-12-31#, 1, 3)", std::int16_t{52}},
      {"DatePart(\"ww\", #2002-01-01#, 2, 3)", std::int16_t{53}},
      {"DatePart(\"ww\", #2007-01-01#, 2, 3)", std::int16_t{1}},
      // DateDiff counts first days of the week whatever the rule for week 1.
      {"DateDiff(\"ww\", #2004-12-27#, #2005-01-02#, 1, 3)", std::int32_t{1}},
      {"DateDiff(\"ww\", #2004-12-27#, #2005-01-02#, 2, 2)", std::int32_t{0}},
      {"DateDiff(\"ww\", #2005-01-02#, #2004-12-27#, 1, 2)", std::int32_t{-1}},
      {"DateDiff(\"w\", #2004-10-01#, #2004-10-31#, 1, 3)", std::int32_t{4}},
  });
}

// Parts outside their range carry over: month 13 is January of the next year, day 0 the last day
// of the month before, and hour 25 is 01:00 on the day after day 0. Short years are completed, 4
// to 2004 and 99 to 1999.
TEST_F(Functions, DateBuildingAndParts) {
  // The part functions take dates, readable texts and serial numbers alike; 38291 is 2004-10-31.
  // Weekday counts from its second argument, so a Sunday is 1 by default and 7 when weeks start on
  // Monday. 1899-12-29 has the serial -1 and must still give Friday, 6, where a plain remainder
  // would turn negative.
  ExpectValues({
      {"DateSerial(2004, 10, 31)", At(2004, 10, 31)},
      {"DateSerial(2004, 13, 1)", At(2005, 1, 1)},
      {"DateSerial(2004, 3, 0)", At(2004, 2, 29)},
      {"DateSerial(4, 1, 1)", At(2004, 1, 1)},
      {"DateSerial(99, 1, 1)", At(1999, 1, 1)},
      {"TimeSerial(14, 30, 5)", Date(At(1899, 12, 30, 14, 30, 5))},
      {"TimeSerial(25, 0, 0)", At(1899, 12, 31, 1)},
      {"TimeSerial(0, 90, 0)", Date(At(1899, 12, 30, 1, 30))},
      {"DateValue(\"2004-10-31 14:30\")", At(2004, 10, 31)},
      {"TimeValue(\"2004-10-31 14:30\")", Date(At(1899, 12, 30, 14, 30))},
      {"DateValue(Null)", Variant::Null()},
      {"DateValue(\"October 31, 2004 2:30 PM\")", At(2004, 10, 31)},
      {"Year(#2004-10-31 14:30:05#)", std::int16_t{2004}},
      {"Month(#2004-10-31 14:30:05#)", std::int16_t{10}},
      {"Day(#2004-10-31 14:30:05#)", std::int16_t{31}},
      {"Hour(#2004-10-31 14:30:05#)", std::int16_t{14}},
      {"Minute(#2004-10-31 14:30:05#)", std::int16_t{30}},
      {"Second(#2004-10-31 14:30:05#)", std::int16_t{5}},
      {"Year(\"10/31/2004\")", std::int16_t{2004}},
      {"Year(38291)", std::int16_t{2004}},
      {"Hour(Null)", Variant::Null()},
      {"Weekday(#2004-10-31#)", std::int16_t{1}},
      {"Weekday(#2004-10-30#)", std::int16_t{7}},
      {"Weekday(#2004-10-31#, 2)", std::int16_t{7}},
      {"Weekday(#1899-12-29#)", std::int16_t{6}},
  });
}

// Halves go to the even neighbour in CLng and Round alike: 2.5 gives 2, 3.5 gives 4, and 0.125 at
// two places gives 0.12. Int goes down and Fix towards zero, so -2.5 gives -3 and -2.
TEST_F(Functions, ConversionsAndNumbers) {
  // Int, Abs and Round keep the argument's type where the result fits. Abs(-32768) has to widen to
  // Long because an Integer ends at 32767.
  ExpectValues({
      {"CDate(\"2004-10-31\")", At(2004, 10, 31)},
      {"CDate(38291.5)", At(2004, 10, 31, 12)},
      {"CDate(\"31 oct 2004 14:30\")", At(2004, 10, 31, 14, 30)},
      {"CDbl(\"12.5\")", 12.5},
      {"CLng(2.5)", std::int32_t{2}},
      {"CLng(3.5)", std::int32_t{4}},
      {"CInt(\"&HFF\")", std::int16_t{255}},
      {"CStr(12.5)", "12.5"},
      {"CStr(True)", "True"},
      {"CBool(\"false\")", false},
      {"CBool(2)", true},
      {"Int(-2.5)", -3.0},
      {"Fix(-2.5)", -2.0},
      {"Int(7)", std::int16_t{7}},
      {"Int(#2004-10-31 14:30#)", At(2004, 10, 31)},
      {"Int(Null)", Variant::Null()},
      {"Abs(-3)", std::int16_t{3}},
      {"Abs(-32768)", std::int32_t{32768}},
      {"Abs(-2.5)", 2.5},
      {"Abs(Null)", Variant::Null()},
      {"Round(2.5)", 2.0},
      {"Round(3.5)", 4.0},
      {"Round(-2.5)", -2.0},
      {"Round(1.2345, 2)", 1.23},
      {"Round(0.125, 2)", 0.12},
      {"Round(7)", std::int16_t{7}},
      {"Round(Null)", Variant::Null()},
  });
}

// Lengths and positions count characters, starting at 1: "Pumpe Süd" has 9 of them though it takes
// 10 bytes in UTF-8, and "Süd" is found at 7. A number is measured by its text, so Len(12.5) is 4.
TEST_F(Functions, Texts) {
  // Asking for more than there is gives what is left, possibly an empty text, and no error. A
  // start position for InStr does not shift the result: from 3, the second "X" of "aXbX" is still
  // reported at 4. Case counts unless the fourth argument is 1. An empty search text is found at
  // once, at 1.
  ExpectValues({
      {"Len(\"Pumpe Süd\")", std::int32_t{9}},
      {"Len(12.5)", std::int32_t{4}},
      {"Len(Null)", Variant::Null()},
      {"Left(\"Süden\", 2)", "Sü"},
      {"Left(\"abc\", 10)", "abc"},
      {"Right(\"Süden\", 3)", "den"},
      {"Right(\"abc\", 0)", ""},
      {"Mid(\"Süden\", 2, 2)", "üd"},
      {"Mid(\"Süden\", 3)", "den"},
      {"Mid(\"abc\", 5)", ""},
      {"Left(Null, 1)", Variant::Null()},
      {"UCase(\"süd\")", "SÜD"},
      {"LCase(\"SÜD\")", "süd"},
      {"Trim(\"  a b  \")", "a b"},
      {"LTrim(\"  a  \")", "a  "},
      {"RTrim(\"  a  \")", "  a"},
      {"UCase(Null)", Variant::Null()},
      {"InStr(\"Pumpe Süd\", \"Süd\")", std::int32_t{7}},
      {"InStr(\"aXbX\", \"X\")", std::int32_t{2}},
      {"InStr(3, \"aXbX\", \"X\")", std::int32_t{4}},
      {"InStr(1, \"abc\", \"B\")", std::int32_t{0}},
      {"InStr(1, \"abc\", \"B\", 1)", std::int32_t{2}},
      {"InStr(\"abc\", \"\")", std::int32_t{1}},
      {"InStr(\"\", \"a\")", std::int32_t{0}},
      {"InStr(Null, \"a\")", Variant::Null()},
  });
}

// Text that cannot be read as the wanted type is a type mismatch, while a value that reads well
// but lies outside its range is an invalid argument, or an overflow for a conversion such as
// CInt(40000).
TEST_F(Functions, Errors) {
  // Null is refused as a count, a date part or the input of these conversions, although a Null
  // date passes through DateAdd as Null. Adding 9000 years to 2004 goes past year 9999, the last
  // one allowed. DateDiff refuses week rule 4 even though the valid rules do not change its count.
  ExpectErrors({
      {"DateAdd(\"x\", 1, Now)", ErrorNumber::kInvalidArgument},
      {"DateAdd(\"d\", Null, Now)", ErrorNumber::kInvalidUseOfNull},
      {"DateAdd(\"yyyy\", 9000, Now)", ErrorNumber::kInvalidArgument},
      {"DateAdd(\"d\", 1E300, Now)", ErrorNumber::kInvalidArgument},
      {"DateAdd(\"d\", 1, \"soon\")", ErrorNumber::kTypeMismatch},
      {"DatePart(\"ww\", Now, 1, 4)", ErrorNumber::kInvalidArgument},
      {"DatePart(\"ww\", Now, 1, -1)", ErrorNumber::kInvalidArgument},
      {"DateDiff(\"ww\", Now, Now, 1, 4)", ErrorNumber::kInvalidArgument},
      {"CDate(\"Octo 31, 2004\")", ErrorNumber::kTypeMismatch},
      {"Weekday(Now, 8)", ErrorNumber::kInvalidArgument},
      {"DateSerial(2004, Null, 1)", ErrorNumber::kInvalidUseOfNull},
      {"DateSerial(10000, 1, 1)", ErrorNumber::kInvalidArgument},
      {"CLng(Null)", ErrorNumber::kInvalidUseOfNull},
      {"CStr(Null)", ErrorNumber::kInvalidUseOfNull},
      {"CDate(Null)", ErrorNumber::kInvalidUseOfNull},
      {"CLng(\"x\")", ErrorNumber::kTypeMismatch},
      {"CInt(40000)", ErrorNumber::kOverflow},
      {"CBool(\"maybe\")", ErrorNumber::kTypeMismatch},
      {"Year(\"x\")", ErrorNumber::kTypeMismatch},
      {"Left(\"abc\", -1)", ErrorNumber::kInvalidArgument},
      {"Mid(\"abc\", 0)", ErrorNumber::kInvalidArgument},
      {"Left(\"abc\", Null)", ErrorNumber::kInvalidUseOfNull},
      {"InStr(0, \"abc\", \"a\")", ErrorNumber::kInvalidArgument},
      {"Round(1.5, -1)", ErrorNumber::kInvalidArgument},
  });
}

}  // namespace
}  // namespace kiv
