/*
 * Checks the two steps that turn a parameter text into a value: cutting off a daylight saving
 * marker, then evaluating what is left. SplitDaylightMarker returns the shortened text and reports
 * the flag through its second argument; EvaluateParameterValue takes a Variant and returns one.
 * One test chains both with LocalToUtc to show that text and flag together identify a single UTC
 * moment. Zone and clock are overridden wherever a result depends on the present time.
 */
#include "time/time_expressions.hpp"

#include <gtest/gtest.h>

#include "support/locale_override.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using detail::EvaluateParameterValue;
using detail::SplitDaylightMarker;
using testing::At;

// Everything from the marker on is dropped and the rest is trimmed, so "DST extra" loses both
// words. The long form needs no search of its own: its first letter is the last "D" in the text.
// Blank input sets the flag although there is nothing to cut.
TEST(SplitDaylightMarker, CutsAtTheLastMarker) {
  const struct {
    const char* text;
    const char* expected;
    bool daylight;
  } cases[] = {
      {"2004-10-31 02:30:00 dst", "2004-10-31 02:30:00", true},
      {"2004-10-31 02:30:00 DST", "2004-10-31 02:30:00", true},
      {"2004-10-31 02:30:00 Daylight Saving Time", "2004-10-31 02:30:00", true},
      {"2004-10-31 02:30:00 d", "2004-10-31 02:30:00", true},
      {"  2004-10-31 02:30:00  ", "2004-10-31 02:30:00", false},
      {"2004-10-31 02:30:00 DST extra", "2004-10-31 02:30:00", true},
      // "DST" is searched before "D": the cut is at the last "DST", not the last "D".
      {"1 DST 2 D", "1", true},
      // The last "D" inside a function name.
      {"=DateAdd(\"h\", 1, Now)", "=DateAd", true},
      {"", "", true},
      {"   ", "", true},
      {"Dst", "", true},
      // Letter case that changes a character's length ("ı" becomes "I").
      {"ıı D", "ıı", true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so a call that leaves the flag untouched fails
    // the second check.
    bool daylight = !c.daylight;
    EXPECT_EQ(SplitDaylightMarker(c.text, daylight), c.expected) << c.text;
    EXPECT_EQ(daylight, c.daylight) << c.text;
  }
}

// For the present time the flag comes from clock and zone, not from a marker: "=NOW() D" gives
// true in July but false in December.
TEST(SplitDaylightMarker, NowTakesTheZonesPresentState) {
  testing::ScopedTimeZone zone(testing::CentralEurope());
  for (const char* text : {"=NOW()", "=now()", "=NOW() D", " =Now() dst "}) {
    {
      testing::ScopedClock summer(At(2004, 7, 1, 12));
      bool daylight = false;
      // Compared in upper case because the inputs spell the function differently and only the cut
      // matters here.
      EXPECT_EQ(UCase(SplitDaylightMarker(text, daylight)), "=NOW()") << text;
      EXPECT_TRUE(daylight) << text;
    }
    {
      testing::ScopedClock winter(At(2004, 12, 1, 12));
      bool daylight = true;
      SplitDaylightMarker(text, daylight);
      EXPECT_FALSE(daylight) << text;
    }
  }
  bool daylight = true;
  // Both clock overrides have ended, so the flag would depend on the real date; only the text is
  // checked.
  EXPECT_EQ(SplitDaylightMarker("=NOW() D", daylight), "=NOW()");
}

// Both readings of the repeated hour: "=NOW()" with the flag it sets comes
// back as the present UTC moment.
TEST(SplitDaylightMarker, NowGoesBackToThePresentUtcMomentInTheRepeatedHour) {
  testing::ScopedTimeZone zone(testing::CentralEurope());
  for (const Date utc : {At(2004, 10, 31, 0, 30), At(2004, 10, 31, 1, 30)}) {
    testing::ScopedClock clock(utc);
    bool daylight = false;
    // The split runs first, as part of the argument, and sets the flag that LocalToUtc needs
    // below. Both UTC moments show 02:30 local: with the flag set, two hours come off and give
    // 00:30, without it one hour comes off and gives 01:30.
    const Variant local = EvaluateParameterValue(Variant(SplitDaylightMarker("=NOW()", daylight)));
    EXPECT_EQ(local, Variant("2004-10-31 02:30:00"));
    EXPECT_EQ(LocalToUtc(CDate(local), daylight), utc);
  }
}

class ParameterValues : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{testing::CentralEurope()};
  testing::ScopedClock clock_{At(2004, 10, 31, 13, 30, 5)};  // 14:30:05 local
  testing::ScopedDecimalSeparator point_{"."};
};

// A leading "=" asks for evaluation: a date result becomes text, while numbers, Booleans, Empty
// and Null keep their type. Without it a number turns into text and a recognizable date is
// rewritten year first. Null, blanks and arrays then give Empty, so plain Null and "=Null" differ.
TEST_F(ParameterValues, ResolvesExpressionsDatesAndTexts) {
  const struct {
    Variant value;
    Variant expected;
  } cases[] = {
      {Variant("  =Now()-1  "), Variant("2004-10-30 14:30:05")},
      {Variant("=NOW()"), Variant("2004-10-31 14:30:05")},
      {Variant("=1+2"), Variant(std::int16_t{3})},
      {Variant("=\"a\" & 1"), Variant("a1")},
      {Variant("=1 < 2"), Variant(true)},
      {Variant("=Empty"), Variant()},
      {Variant("=Null"), Variant::Null()},
      {Variant("12.5"), Variant("12.5")},
      {Variant(12.5), Variant("12.5")},
      {Variant(std::int32_t{7}), Variant("7")},
      {Variant("Tank 1"), Variant("Tank 1")},
      {Variant("10/31/2004 2:30 PM"), Variant("2004-10-31 14:30:00")},
      {Variant("2004-10-31"), Variant("2004-10-31 00:00:00")},
      {At(999, 2, 1), Variant("999-02-01 00:00:00")},
      {Variant(), Variant()},
      {Variant::Null(), Variant()},
      {Variant("   "), Variant()},
      {Variant(VariantArray{1.0}), Variant()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvaluateParameterValue(c.value), c.expected) << TextOf(c.expected);
  }
}

// Instead of raising an error, a failed evaluation returns the text after the "=" unchanged,
// including a leading blank.
TEST_F(ParameterValues, FailuresGiveTheExpressionText) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"=foo(", "foo("},
      {"=1/0", "1/0"},
      {"= CreateObject(\"x\")", " CreateObject(\"x\")"},
      {"=", ""},
      {"=#2004-13-01#", "#2004-13-01#"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvaluateParameterValue(Variant(c.value)), Variant(c.expected)) << c.value;
  }
}

}  // namespace
}  // namespace kiv
