/*
 * Checks the conversions between UTC and local time, from the date a transition rule gives in a
 * year up to the present local time. The tests install a zone, and a fixed UTC clock where the
 * present matters, then compare results mostly as text to the second. LocalToUtc takes a daylight
 * flag, which decides only in the hour that occurs twice; UtcToLocal needs none, because each UTC
 * time has one local reading. The last test covers a zone set for one thread, which comes before
 * the process's zone until it is reset.
 */
#include "kiv/time_zone.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kiv/date_time_text.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::CentralEurope;
using testing::MonthRule;
using testing::ScopedClock;
using testing::ScopedTimeZone;
using testing::Tokyo;
using testing::Utc;

// Serials are doubles, and most times of day have no exact binary fraction, so comparing the
// formatted text avoids failures over the last bits.
std::string Text(Date date) {
  return FormatDateTimeText(Variant(date));
}

// MonthRule takes the month, the week and the hour, and these expectations all fall on Sundays.
// Week 5 means the last one: in March 2004 the Sundays are 7, 14, 21 and 28, so the rule gives the
// 28th.
TEST(TransitionDate, FindsTheWeekdayOfTheRule) {
  const struct {
    TransitionRule rule;
    int year;
    const char* expected;
  } cases[] = {
      {MonthRule(3, 5, 2), 2004, "2004-03-28 02:00:00"},
      {MonthRule(10, 5, 3), 2004, "2004-10-31 03:00:00"},
      {MonthRule(3, 2, 2), 2021, "2021-03-14 02:00:00"},
      {MonthRule(11, 1, 2), 2021, "2021-11-07 02:00:00"},
      // Week 5 where the weekday occurs four times: the fourth.
      {MonthRule(2, 5, 0), 2021, "2021-02-28 00:00:00"},
      {MonthRule(2, 5, 0), 2022, "2022-02-27 00:00:00"},
      // Week 5 in December steps back out of January of the next year.
      {MonthRule(12, 5, 1), 2021, "2021-12-26 01:00:00"},
      {MonthRule(12, 5, 1), 2022, "2022-12-25 01:00:00"},
      // The first weekday on the first of the month.
      {MonthRule(8, 1, 0), 2021, "2021-08-01 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(TransitionDate(c.rule, static_cast<std::int16_t>(c.year))), c.expected)
        << c.rule.month << "." << c.rule.week;
  }
}

TEST(TransitionDate, JulianFormsAndTimesBeyondTheDay) {
  TransitionRule julian;
  julian.form = TransitionRule::Form::kJulian;
  // kJulian counts from 1 and leaves out February 29: January and February make 59 days, so day 60
  // is March 1 in every year.
  julian.day = 60;  // March 1, leap year or not
  EXPECT_EQ(Text(TransitionDate(julian, 2004)), "2004-03-01 02:00:00");
  EXPECT_EQ(Text(TransitionDate(julian, 2005)), "2005-03-01 02:00:00");
  TransitionRule counted = julian;
  // kDayOfYear counts from 0 and includes February 29. Day 60 has 60 days before it: 31 + 29 in
  // 2004 leads to March 1, but 31 + 28 in 2005 is one short, so it is March 2.
  counted.form = TransitionRule::Form::kDayOfYear;
  EXPECT_EQ(Text(TransitionDate(counted, 2004)), "2004-03-01 02:00:00");
  EXPECT_EQ(Text(TransitionDate(counted, 2005)), "2005-03-02 02:00:00");
  // An hour of 26 runs into the next day: the fourth Thursday of March 2021 is the 25th, and 26
  // hours after its midnight is 02:00 on the 26th.
  TransitionRule late = MonthRule(3, 4, 26);
  late.dayOfWeek = 4;  // 02:00 on the day after the fourth Thursday
  EXPECT_EQ(Text(TransitionDate(late, 2021)), "2021-03-26 02:00:00");
  // A rule left at its defaults, or one with month 13, names no transition and gives the zero date
  // instead of raising an error.
  EXPECT_EQ(TransitionDate(TransitionRule{}, 2021), Date());
  EXPECT_EQ(TransitionDate(MonthRule(13, 1, 0), 2021), Date());
}

struct LocalCase {
  const char* local;
  bool daylight;
  const char* utc;
};

// The flag is printed with the local time on failure, because the same local time appears in the
// tables once with each flag.
void ExpectLocalToUtc(const TimeZoneInformation& zone, std::initializer_list<LocalCase> cases) {
  ScopedTimeZone scope(zone);
  for (const auto& c : cases) {
    const Date local = CDate(Variant(c.local));
    EXPECT_EQ(Text(LocalToUtc(local, c.daylight)), c.utc) << c.local << " " << c.daylight;
  }
}

// On 31 October 02:00 to 02:59:59 occurs twice. With the flag 02:30 loses two hours (00:30 UTC),
// without it one (01:30 UTC). From 03:00 on, and in July or January, the flag changes nothing, so
// some cases pass the one that does not fit the season.
TEST(LocalToUtc, CentralEuropeRepeatedAndSkippedHours) {
  ExpectLocalToUtc(CentralEurope(), {
                                        // The first second of the repeated hour.
                                        {"2004-10-31 02:00:00", true, "2004-10-31 00:00:00"},
                                        {"2004-10-31 02:00:00", false, "2004-10-31 01:00:00"},
                                        {"2004-10-31 02:30:00", true, "2004-10-31 00:30:00"},
                                        {"2004-10-31 02:30:00", false, "2004-10-31 01:30:00"},
                                        {"2004-10-31 03:00:00", true, "2004-10-31 02:00:00"},
                                        {"2004-10-31 03:00:00", false, "2004-10-31 02:00:00"},
                                        {"2004-10-31 01:59:59", false, "2004-10-30 23:59:59"},
                                        {"2004-03-28 01:59:59", true, "2004-03-28 00:59:59"},
                                        // Skipped hour: read as daylight time.
                                        {"2004-03-28 02:30:00", false, "2004-03-28 00:30:00"},
                                        {"2004-03-28 03:00:00", false, "2004-03-28 01:00:00"},
                                        {"2004-07-01 12:00:00", false, "2004-07-01 10:00:00"},
                                        {"2004-01-15 12:00:00", true, "2004-01-15 11:00:00"},
                                    });
}

// Here the repeated hour starts at 01:00, and local time is behind UTC: 01:30 gains four hours as
// daylight time and five as standard time. At 02:00 the flag no longer counts, and five hours are
// added even when it is true.
TEST(LocalToUtc, UsEasternRepeatedAndSkippedHours) {
  ExpectLocalToUtc(testing::UsEastern(), {
                                             {"2021-11-07 01:30:00", true, "2021-11-07 05:30:00"},
                                             {"2021-11-07 01:30:00", false, "2021-11-07 06:30:00"},
                                             {"2021-11-07 02:00:00", true, "2021-11-07 07:00:00"},
                                             {"2021-03-14 02:30:00", false, "2021-03-14 06:30:00"},
                                             {"2021-03-14 01:59:00", false, "2021-03-14 06:59:00"},
                                             {"2021-12-25 08:00:00", true, "2021-12-25 13:00:00"},
                                         });
}

// Daylight time (11 hours ahead) runs from October to April, so the year begins and ends in it,
// and a test for "between the two changes" as in the north would be inverted. July uses 10 hours.
TEST(LocalToUtc, SouthernZoneIsInDaylightTimeAroundNewYear) {
  ExpectLocalToUtc(testing::Sydney(), {
                                          {"2021-01-15 12:00:00", false, "2021-01-15 01:00:00"},
                                          {"2021-07-15 12:00:00", true, "2021-07-15 02:00:00"},
                                          {"2021-12-31 23:00:00", false, "2021-12-31 12:00:00"},
                                          // The repeated hour in April.
                                          {"2021-04-04 02:30:00", true, "2021-04-03 15:30:00"},
                                          {"2021-04-04 02:30:00", false, "2021-04-03 16:30:00"},
                                          {"2021-10-03 02:30:00", false, "2021-10-02 15:30:00"},
                                      });
}

TEST(LocalToUtc, ZonesWithoutDaylightTimeAddTheBiasOnly) {
  ExpectLocalToUtc(testing::Tokyo(), {
                                         {"2004-10-31 02:30:00", true, "2004-10-30 17:30:00"},
                                         {"2004-10-31 02:30:00", false, "2004-10-30 17:30:00"},
                                     });
  ExpectLocalToUtc(testing::Utc(), {{"2004-07-01 12:00:00", true, "2004-07-01 12:00:00"}});
}

TEST(LocalToUtc, KeepsFractionsAndDaysBefore1900) {
  ScopedTimeZone scope(testing::UsEastern());
  // The winter offset of five hours is added and the tenth of a second stays: LocalToUtc does not
  // round to whole seconds, as UtcToLocal does.
  EXPECT_DOUBLE_EQ(LocalToUtc(Date(38000.5 + 0.1 / 86400), false).Serial(),
                   38000.5 + 5.0 / 24 + 0.1 / 86400);
  // 1899-12-29 22:00 local is 1899-12-30 03:00 UTC, across day 0.
  EXPECT_EQ(Text(LocalToUtc(At(1899, 12, 29, 22), false)), "1899-12-30 03:00:00");
}

TEST(UtcToLocal, AgreesWithLocalToUtc) {
  for (const auto& zone : {CentralEurope(), testing::UsEastern(), testing::Sydney()}) {
    ScopedTimeZone scope(zone);
    // Every 50 minutes over a year, the transitions included: one of the
    // two readings of the local time gives the UTC time back.
    for (Date utc = At(2021, 1, 1); utc < At(2022, 1, 1); utc = Date(utc.Serial() + 50.0 / 1440)) {
      const Date local = UtcToLocal(utc);
      // Either flag will do for most of the year. Within the repeated hour just one of them leads
      // back to the UTC time, so the test accepts whichever does.
      const bool oneFlagGivesItBack =
          Text(LocalToUtc(local, true)) == Text(utc) || Text(LocalToUtc(local, false)) == Text(utc);
      ASSERT_TRUE(oneFlagGivesItBack) << Text(utc) << " " << Text(local);
    }
  }
}

TEST(UtcToLocal, CentralEuropeTransitions) {
  ScopedTimeZone scope(CentralEurope());
  const struct {
    const char* utc;
    const char* local;
  } cases[] = {
      {"2004-03-28 00:59:59", "2004-03-28 01:59:59"},
      {"2004-03-28 01:00:00", "2004-03-28 03:00:00"},
      {"2004-10-31 00:30:00", "2004-10-31 02:30:00"},
      {"2004-10-31 01:30:00", "2004-10-31 02:30:00"},
      {"2004-10-31 02:00:00", "2004-10-31 03:00:00"},
      {"2004-12-31 23:30:00", "2005-01-01 00:30:00"},
  };
  // 00:30 and 01:30 UTC on 31 October give the same local text, which is why the way back needs a
  // flag. UtcToLocalText has to agree with the formatted result of UtcToLocal.
  for (const auto& c : cases) {
    EXPECT_EQ(Text(UtcToLocal(CDate(Variant(c.utc)))), c.local) << c.utc;
    EXPECT_EQ(UtcToLocalText(CDate(Variant(c.utc))), c.local) << c.utc;
  }
}

TEST(UtcToLocal, RoundsToWholeSecondsAndLeavesTheCalendarAlone) {
  ScopedTimeZone scope(testing::Tokyo());
  // 0.6 s after midnight UTC rounds up to a whole second, then nine hours are added: 09:00:01.
  EXPECT_EQ(Text(UtcToLocal(Date(38291.0 + 0.6 / 86400))), "2004-10-31 09:00:01");
  // Nine hours more would be 05:00 on 1 January 10000, beyond the last day of the calendar, so the
  // time comes back unchanged, as does a serial far outside it.
  EXPECT_EQ(UtcToLocal(At(9999, 12, 31, 20)), At(9999, 12, 31, 20));
  EXPECT_EQ(UtcToLocal(Date(1e300)).Serial(), 1e300);
}

TEST(PresentState, FollowsTheClockAndTheZone) {
  ScopedTimeZone zone(CentralEurope());
  {
    // The clock is set in UTC, so noon in July reads 14:00 locally. The block ends this clock
    // before the December one is installed.
    ScopedClock clock(At(2004, 7, 1, 12));
    EXPECT_TRUE(IsDaylightTimeNow());
    EXPECT_EQ(Text(LocalNow()), "2004-07-01 14:00:00");
  }
  {
    ScopedClock clock(At(2004, 12, 1, 12));
    EXPECT_FALSE(IsDaylightTimeNow());
    EXPECT_EQ(Text(LocalNow()), "2004-12-01 13:00:00");
  }
}

// A thread's own zone wins over the process's, for that thread only.
TEST(CurrentTimeZone, AThreadsOwnZoneStaysWithThatThread) {
  ScopedTimeZone europe(CentralEurope());
  const Date noon = Date::FromParts(2024, 7, 1, 12, 0, 0);
  Date inThread;
  Date afterReset;
  // The thread writes to this function's variables by reference; join() makes it finish, and its
  // writes visible, before they are read below.
  std::thread([&] {
    OverrideThreadTimeZone(Utc());
    inThread = UtcToLocal(noon);
    // An empty optional drops the thread's own zone, so the next conversion falls back to the
    // process's zone and gives 14:00 again.
    OverrideThreadTimeZone(std::nullopt);
    afterReset = UtcToLocal(noon);
  }).join();
  EXPECT_EQ(Text(inThread), "2024-07-01 12:00:00");
  EXPECT_EQ(Text(afterReset), "2024-07-01 14:00:00");
  EXPECT_EQ(Text(UtcToLocal(noon)), "2024-07-01 14:00:00");
  // Now the test's own thread has the override: it reads 21:00 under Tokyo, while a new thread
  // still gets the European 14:00.
  OverrideThreadTimeZone(Tokyo());
  EXPECT_EQ(Text(UtcToLocal(noon)), "2024-07-01 21:00:00");
  std::thread([&] { inThread = UtcToLocal(noon); }).join();
  // Nothing undoes this override when the test ends, so it has to be cleared here; otherwise it
  // would win over the zones that later tests on this thread install.
  OverrideThreadTimeZone(std::nullopt);
  EXPECT_EQ(Text(inThread), "2024-07-01 14:00:00");
}

}  // namespace
}  // namespace kiv
