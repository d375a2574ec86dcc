/*
 * Checks how a POSIX zone rule becomes zone data, how that rule is pulled from the end of a TZif
 * file, and how the TZ variable leads to one or the other. ZoneFile builds the file images in
 * memory, and the system tests write them to a temporary file. ScopedTz changes the environment of
 * the whole process, so tests using it must not overlap with others in the same process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kiv/time_zone.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using Form = TransitionRule::Form;

// POSIX offsets count hours west of Greenwich, so CET-1 lies one hour ahead of UTC. A change
// without a "/time" part happens at 02:00 local time.
TEST(PosixTimeZone, ReadsTheCommonRules) {
  EXPECT_EQ(ParsePosixTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"), testing::CentralEurope());
  EXPECT_EQ(ParsePosixTimeZone("EST5EDT,M3.2.0,M11.1.0"), testing::UsEastern());
  EXPECT_EQ(ParsePosixTimeZone("AEST-10AEDT,M10.1.0,M4.1.0/3"), testing::Sydney());
  EXPECT_EQ(ParsePosixTimeZone("JST-9"), testing::Tokyo());
  EXPECT_EQ(ParsePosixTimeZone("UTC0"), testing::Utc());
}

TEST(PosixTimeZone, ReadsOffsetsNamesAndOtherRuleForms) {
  const auto india = ParsePosixTimeZone("<+0530>-5:30");
  ASSERT_TRUE(india);
  // The bias is the number of minutes to add to local time to reach UTC: -(5 * 60 + 30) = -330.
  // The bracketed name carries the everyday sign, the offset after it the opposite one.
  EXPECT_EQ(india->bias, -330);
  EXPECT_FALSE(india->HasDaylightTime());

  const auto lord = ParsePosixTimeZone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
  ASSERT_TRUE(lord);
  // The daylight bias is relative to standard time: -660 for +11 less -630 for +10:30 leaves -30.
  EXPECT_EQ(lord->daylightBias, -30);

  // Negative and late transition times.
  const auto greenland = ParsePosixTimeZone("<-02>2<-01>,M3.5.0/-1,M10.5.0/0");
  ASSERT_TRUE(greenland);
  EXPECT_EQ(greenland->bias, 120);
  // An hour before midnight, so the change falls at 23:00 on the day before the one the rule
  // names.
  EXPECT_EQ(greenland->daylightRule.seconds, -3600);
  EXPECT_EQ(greenland->standardRule.seconds, 0);
  const auto israel = ParsePosixTimeZone("IST-2IDT,M3.4.4/26,M10.5.0");
  ASSERT_TRUE(israel);
  // Kept as 26 hours after the Thursday's midnight, not folded into Friday 02:00.
  EXPECT_EQ(israel->daylightRule.seconds, 26 * 3600);

  // "J60" skips February 29 when counting and starts at 1; a plain "300" starts at 0 and counts
  // the leap day.
  const auto julian = ParsePosixTimeZone("XST3XDT,J60/1:30,300");
  ASSERT_TRUE(julian);
  EXPECT_EQ(julian->daylightRule.form, Form::kJulian);
  EXPECT_EQ(julian->daylightRule.day, 60);
  EXPECT_EQ(julian->daylightRule.seconds, 5400);
  EXPECT_EQ(julian->standardRule.form, Form::kDayOfYear);
  EXPECT_EQ(julian->standardRule.day, 300);

  // A daylight name without rules takes the US rules, an hour ahead.
  const auto defaults = ParsePosixTimeZone("PST8PDT");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->bias, 480);
  EXPECT_EQ(defaults->daylightBias, -60);
  EXPECT_EQ(defaults->daylightRule, testing::MonthRule(3, 2, 2));
  EXPECT_EQ(defaults->standardRule, testing::MonthRule(11, 1, 2));
}

TEST(PosixTimeZone, RefusesWhatIsNoRule) {
  // Among the faults are a two-letter name, a missing offset, one rule where two are needed, month
  // 13, week 6, weekday 7, day J0, a slash without a time, 25 hours, an unclosed bracket, trailing
  // text and minute 60.
  for (const char* text :
       {"", "Europe/Berlin", "CE-1", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0",
        "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J100",
        "CET-1CEST,M3.5.0,M10.5.0/", "CET-25", "<+05", "<+5>-5", "CET-1CEST,M3.5.0,M10.5.0 x",
        "CET-1:60"}) {
    EXPECT_FALSE(ParsePosixTimeZone(text)) << text;
  }
}

// A TZif version 2 file: an empty version-1 block, a version-2 block with one
// transition and two types, and the rule footer.
std::string ZoneFile(std::string_view footer, char version = '2') {
  // A header is 44 bytes: the magic, the version, 15 reserved bytes and six big-endian 32-bit
  // counts. The first three counts stay zero, so no data for them follows.
  const auto header = [version](std::uint32_t times, std::uint32_t types, std::uint32_t chars) {
    std::string h = "TZif";
    h += version;
    h += std::string(15, '\0');
    for (std::uint32_t count : {0u, 0u, 0u, times, types, chars}) {
      for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>(count >> shift & 0xFF);
    }
    return h;
  };
  std::string file = header(0, 1, 4) + std::string(6 + 4, '\0');
  file += header(1, 2, 8);
  file += std::string(8, '\x01') + std::string(1, '\x01');  // one time, its type
  file += std::string(12, '\0');                            // two types
  // The explicit length is needed because the literal contains a null character; without it the
  // string would stop after "CET" and disagree with the count of 8 in the header.
  file += std::string("CET\0CEST", 8);
  file += "\n" + std::string(footer) + "\n";
  return file;
}

TEST(TzifFooter, ReadsTheRuleAtTheEnd) {
  EXPECT_EQ(ReadTzifFooter(ZoneFile("CET-1CEST,M3.5.0,M10.5.0/3")), "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(ReadTzifFooter(ZoneFile("UTC0", '3')), "UTC0");
  EXPECT_FALSE(ReadTzifFooter(ZoneFile("")));
  EXPECT_FALSE(ReadTzifFooter(ZoneFile("CET-1", '\0')));  // version 1 has no footer
  const std::string whole = ZoneFile("CET-1");
  // The cuts leave nothing, part of the first header, that header alone, the start of the second
  // header, all but the footer (two newlines and five characters), and a footer without its
  // closing newline.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{44}, std::size_t{60},
                          whole.size() - 7, whole.size() - 1}) {
    EXPECT_FALSE(ReadTzifFooter(std::string_view(whole).substr(0, cut))) << cut;
  }
  std::string wrong = whole;
  wrong[0] = 'X';
  EXPECT_FALSE(ReadTzifFooter(wrong));
}

// Points TZ somewhere for the life of a test, and back afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const std::string& value) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", value.c_str(), 1);
  }
  ~ScopedTz() {
    // An unset TZ has to be unset again, since an empty value has a meaning of its own: the test
    // below expects UTC for it.
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(SystemTimeZone, ReadsTzAsFileOrRule) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kiv_zone_" + std::to_string(::getpid()) + ".tzif");
  { std::ofstream(path, std::ios::binary) << ZoneFile("EST5EDT,M3.2.0,M11.1.0"); }
  {
    ScopedTz tz(":" + path.string());
    EXPECT_EQ(SystemTimeZone(), testing::UsEastern());
    // A changed file is read again.
    std::ofstream(path, std::ios::binary) << ZoneFile("AEST-10AEDT,M10.1.0,M4.1.0/3") << "     ";
    // TZ is the same as in the call before, so a zone remembered by the variable's value alone
    // would still be US Eastern here.
    EXPECT_EQ(SystemTimeZone(), testing::Sydney());
  }
  {
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(SystemTimeZone(), testing::CentralEurope());
  }
  {
    ScopedTz tz("");
    EXPECT_EQ(SystemTimeZone(), testing::Utc());
  }
  {
    // Yields neither a zone footer nor a readable rule, so the result falls back to UTC.
    ScopedTz tz("../../etc/passwd");
    EXPECT_EQ(SystemTimeZone(), testing::Utc());
  }
  std::filesystem::remove(path);
}

TEST(SystemTimeZone, AnInjectedZoneWins) {
  testing::ScopedTimeZone scope(testing::Sydney());
  EXPECT_EQ(CurrentTimeZone(), testing::Sydney());
}

}  // namespace
}  // namespace kiv
