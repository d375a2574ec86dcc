// Dates to and from std::chrono time points: the fields stay as they are,
// sub-second parts survive to the millisecond, days before 1970 and before
// day 0 (1899-12-30) count their time of day forward from midnight.
#include "kiv/chrono.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "support/raised_error.hpp"

namespace kiv {
namespace {

using namespace std::chrono;
using testing::RaisedNumber;

TEST(Chrono, DatesMatchTheirCalendarTime) {
  const struct {
    Date date;
    sys_seconds time;
  } cases[] = {
      {Date(0), sys_days{1899y / 12 / 30}},
      {Date(25569), sys_days{1970y / 1 / 1}},
      {Date::FromParts(2024, 1, 1, 12), sys_days{2024y / 1 / 1} + 12h},
      {Date::FromParts(1960, 6, 15, 18, 30), sys_days{1960y / 6 / 15} + 18h + 30min},
      // -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
      {Date(-1.25), sys_days{1899y / 12 / 29} + 6h},
      {Date::FromParts(100, 1, 1), sys_days{year{100} / 1 / 1}},
      {Date::FromParts(9999, 12, 31, 23, 59, 59), sys_days{9999y / 12 / 31} + 86399s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.Serial());
    EXPECT_EQ(ToSysSeconds(c.date), c.time);
    EXPECT_EQ(ToDate(c.time).Parts(), c.date.Parts());
    EXPECT_EQ(ToSysSeconds(ToDate(c.time)), c.time);
  }
}

TEST(Chrono, TimePointsRoundTripWithTheirMilliseconds) {
  for (const auto time :
       {sys_days{2026y / 12 / 23} + 17h + 5min + 250ms, sys_days{1970y / 1 / 1} + 1ms,
        sys_days{1969y / 12 / 31} + 23h + 999ms, sys_days{1899y / 12 / 29} + 6h + 500ms,
        sys_days{1700y / 3 / 1} + 123ms}) {
    const system_clock::time_point point = time;
    SCOPED_TRACE(point.time_since_epoch().count());
    const Date date = ToDate(point);
    EXPECT_EQ(ToTimePoint(date), point);
    // Halves round forward in time, as the fields do.
    EXPECT_EQ(ToSysSeconds(date), floor<seconds>(time + 500ms));
  }
  // 1899-12-29 06:00:00.5 keeps its half second on the day's forward count.
  EXPECT_NEAR(ToDate(sys_days{1899y / 12 / 29} + 6h + 500ms).Serial(), -1.25 - 0.5 / 86400, 1e-9);
}

TEST(Chrono, OutOfRangeDatesRaise) {
  EXPECT_EQ(RaisedNumber([] { ToSysSeconds(Date(-657435)); }), 5);
  EXPECT_EQ(RaisedNumber([] { ToSysSeconds(Date(2958466)); }), 5);
  EXPECT_EQ(RaisedNumber([] { ToTimePoint(Date(std::nan(""))); }), 5);
  EXPECT_EQ(RaisedNumber([] { ToDate(sys_seconds(sys_days{year{99} / 12 / 31})); }), 5);
  EXPECT_EQ(RaisedNumber([] { ToDate(sys_seconds(sys_days{year{10000} / 1 / 1})); }), 5);
  // Within the calendar but beyond what nanosecond ticks reach.
  EXPECT_EQ(RaisedNumber([] { ToTimePoint(Date::FromParts(1500, 1, 1)); }), 6);
  EXPECT_EQ(RaisedNumber([] { ToTimePoint(Date::FromParts(2300, 1, 1)); }), 6);
}

}  // namespace
}  // namespace kiv
