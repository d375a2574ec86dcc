/*
 * Implements the date and time functions of the expression language. Arguments are turned into
 * calendar parts or into whole seconds since 1899-12-30, computed with integers and turned back
 * into a date or a number. Floor division is used for days and hours so that moments before day
 * zero fall into the right unit. Option arguments are checked before a Null date is answered with
 * Null, so a wrong option fails either way.
 */
#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "kiv/error.hpp"
#include "time/expression_functions.hpp"
#include "time/linear_time.hpp"

namespace kiv::detail {
namespace {

[[noreturn]] void InvalidArgument() {
  RaisePlatformError(ErrorNumber::kInvalidArgument);
}

enum class Interval {
  kYear,
  kQuarter,
  kMonth,
  kDayOfYear,
  kDay,
  kWeekday,
  kWeek,
  kHour,
  kMinute,
  kSecond
};

// Letter case is ignored, but the text must otherwise match exactly. Months take "m", so minutes
// are "n".
Interval IntervalOf(const Variant& v) {
  const std::string name = LCase(CStr(v));
  static constexpr std::pair<std::string_view, Interval> kNames[] = {
      {"yyyy", Interval::kYear},   {"q", Interval::kQuarter}, {"m", Interval::kMonth},
      {"y", Interval::kDayOfYear}, {"d", Interval::kDay},     {"w", Interval::kWeekday},
      {"ww", Interval::kWeek},     {"h", Interval::kHour},    {"n", Interval::kMinute},
      {"s", Interval::kSecond},
  };
  for (const auto& [text, interval] : kNames) {
    if (name == text) return interval;
  }
  InvalidArgument();
}

// The first day of the week, 1 = Sunday ... 7 = Saturday; 0 is Sunday too.
int FirstDayOfWeek(Arguments args, std::size_t index) {
  if (args.size() <= index) return 1;
  const std::int32_t day = CLng(args[index]);
  if (day < 0 || day > 7) InvalidArgument();
  return day == 0 ? 1 : day;
}

// The rule for week 1 of a year: 1 the week holding January 1, 2 the first
// week with at least four days in the new year, 3 the first full week; 0 is
// the first rule too.
int FirstWeekOfYear(Arguments args, std::size_t index) {
  if (args.size() <= index) return 1;
  const std::int32_t week = CLng(args[index]);
  if (week < 0 || week > 3) InvalidArgument();
  return week == 0 ? 1 : week;
}

// The upper limit is exclusive: the last second of kLastDay passes and the following midnight is
// refused. The test is made on integers, before a date is built.
Date CheckedDate(std::int64_t seconds) {
  if (seconds < kFirstDay * kSecondsPerDay || seconds >= (kLastDay + 1) * kSecondsPerDay) {
    InvalidArgument();
  }
  return FromLinearSeconds(seconds);
}

// Going through the calendar parts drops fractions of a second, so values that show the same time
// also compare and subtract as equal. Callers answer Null before they come here.
std::int64_t SecondsOf(const Variant& v) {
  return LinearSeconds(Date::FromParts(CDate(v).Parts()));
}

// Rounds down, not toward zero: second -1 belongs to day -1, the day before 1899-12-30.
std::int64_t DayOf(std::int64_t seconds) {
  return FloorDiv(seconds, kSecondsPerDay);
}

// 1 to 7 counted from the first day of the week.
int RelativeWeekday(std::int64_t day, int firstDay) {
  // With Monday (2) as first day, Wednesday (4) gives 2 + 1 = 3. Sunday (1) gives -1, which the
  // floor modulus turns into 6, so the result is 7.
  return static_cast<int>(FloorMod(WeekdayOfDay(day) - firstDay, 7)) + 1;
}

// The first day of the week that holds the day.
std::int64_t WeekStart(std::int64_t day, int firstDay) {
  return day - (RelativeWeekday(day, firstDay) - 1);
}

// Week 1 of a year is the week that holds January 1, 4 or 7, by the rule.
std::int64_t FirstWeekStart(std::int64_t year, int firstDay, int firstWeek) {
  // These January days lie in week 1 whatever the weekday: a week with four days in the new year
  // must contain January 4, and the first full week must contain January 7. Entry 0 only fills the
  // place, as FirstWeekOfYear has already turned 0 into 1.
  static constexpr int kJanuaryDay[] = {0, 1, 4, 7};
  return WeekStart(DayNumber(year, 1, kJanuaryDay[firstWeek]), firstDay);
}

// 1 to 53. Days before week 1 are in the last week of the year before. Under
// rule 1 the week that holds January 1 is the last week of the old year and
// week 1 of the new; under rule 2 the last days of December may be week 1 of
// the next year.
std::int64_t WeekOfYear(std::int64_t day, int year, int firstDay, int firstWeek) {
  // With weeks from Monday under rule 2, week 1 of 2025 starts on 2024-12-30, so that day gives 1
  // here. Rule 1 skips this test and keeps the day in the old year.
  if (firstWeek != 1 && day >= FirstWeekStart(year + 1, firstDay, firstWeek)) return 1;
  std::int64_t start = FirstWeekStart(year, firstDay, firstWeek);
  // Under the same settings 2021-01-01 lies before week 1 of 2021, which starts on January 4.
  // Counting from 2019-12-30 instead gives 364 / 7 + 1 = 53.
  if (day < start) start = FirstWeekStart(year - 1, firstDay, firstWeek);
  return (WeekStart(day, firstDay) - start) / 7 + 1;
}

// Narrows without a check, so it is only for small results such as calendar parts; the largest,
// year 9999, fits in 16 bits.
Variant Small(std::int64_t value) {
  return Variant(static_cast<std::int16_t>(value));
}

// Differences go through here because they can leave 32 bits: a span of seconds does so after
// about 68 years and raises an overflow.
Variant Long(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    RaisePlatformError(ErrorNumber::kOverflow);
  }
  return Variant(static_cast<std::int32_t>(value));
}

DateParts PartsOf(const Variant& v) {
  return CDate(v).Parts();
}

}  // namespace

Variant CallNow(Arguments, EvaluationContext& context) {
  return Variant(context.Now());
}

Variant CallDate(Arguments, EvaluationContext& context) {
  return Variant(FromLinearSeconds(DayOf(LinearSeconds(context.Now())) * kSecondsPerDay));
}

// The result is a time on day zero, 1899-12-30, which is how a time without a date is held.
Variant CallTime(Arguments, EvaluationContext& context) {
  return Variant(FromLinearSeconds(FloorMod(LinearSeconds(context.Now()), kSecondsPerDay)));
}

// Years, quarters and months become a count of months, as their length varies; all other intervals
// become a fixed number of seconds. Only one of the two totals is ever set.
Variant CallDateAdd(Arguments args, EvaluationContext&) {
  const Interval interval = IntervalOf(args[0]);
  // The fraction is cut toward zero, so 1.9 adds 1 and -1.9 subtracts 1.
  const double count = std::trunc(CDbl(args[1]));
  if (args[2].IsNull()) return args[2];
  const DateParts parts = PartsOf(args[2]);
  // The bound keeps the products below inside 64 bits: 1e12 weeks are about 6e17 seconds.
  if (std::fabs(count) > 1e12) InvalidArgument();
  const auto n = static_cast<std::int64_t>(count);
  std::int64_t months = 0;
  std::int64_t seconds = 0;
  switch (interval) {
    case Interval::kYear:
      months = n * 12;
      break;
    case Interval::kQuarter:
      months = n * 3;
      break;
    case Interval::kMonth:
      months = n;
      break;
    // All three add plain calendar days; the weekday interval does not skip weekends.
    case Interval::kDayOfYear:
    case Interval::kDay:
    case Interval::kWeekday:
      seconds = n * kSecondsPerDay;
      break;
    case Interval::kWeek:
      seconds = n * 7 * kSecondsPerDay;
      break;
    case Interval::kHour:
      seconds = n * 3600;
      break;
    case Interval::kMinute:
      seconds = n * 60;
      break;
    case Interval::kSecond:
      seconds = n;
      break;
  }
  const std::int64_t start = LinearSeconds(Date::FromParts(parts));
  // A month interval with count 0 also leaves here, with seconds still 0, and gives the start back
  // in whole seconds.
  if (months == 0) return Variant(CheckedDate(start + seconds));
  // Months are numbered through from year 0. One month after 2024-01-31 is 2024 * 12 + 0 + 1 =
  // 24289, which splits into year 2024 and month 2; the day is then cut from 31 to 29.
  const std::int64_t month = std::int64_t{parts.year} * 12 + (parts.month - 1) + months;
  const std::int64_t year = FloorDiv(month, 12);
  if (year < 100 || year > 9999) InvalidArgument();
  const int monthOfYear = static_cast<int>(FloorMod(month, 12)) + 1;
  const int day = std::min(parts.day, DaysInMonth(static_cast<int>(year), monthOfYear));
  return Variant(Date::FromParts(static_cast<int>(year), monthOfYear, day, parts.hour, parts.minute,
                                 parts.second));
}

// Counts the boundaries passed between the two dates, not full units elapsed: 2023-12-31 to
// 2024-01-01 is one year by "yyyy". The result is negative when the second date is earlier.
Variant CallDateDiff(Arguments args, EvaluationContext&) {
  const Interval interval = IntervalOf(args[0]);
  const int firstDay = FirstDayOfWeek(args, 3);
  FirstWeekOfYear(args, 4);  // checked only: weeks are counted by their first days
  if (args[1].IsNull() || args[2].IsNull()) return Variant::Null();
  const std::int64_t from = SecondsOf(args[1]);
  const std::int64_t to = SecondsOf(args[2]);
  const DateParts a = PartsOf(args[1]);
  const DateParts b = PartsOf(args[2]);
  switch (interval) {
    case Interval::kYear:
      return Long(b.year - a.year);
    case Interval::kQuarter:
      // Quarters are numbered through in the same way: November 2023 is 8095 and February 2024 is
      // 8096, a difference of 1.
      return Long((b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3));
    case Interval::kMonth:
      return Long((b.year * 12 + b.month) - (a.year * 12 + a.month));
    case Interval::kDayOfYear:
    case Interval::kDay:
      return Long(DayOf(to) - DayOf(from));
    case Interval::kWeekday:
      // Whole spans of seven days, cut toward zero: 13 days give 1 and -13 give -1. This differs
      // from the week interval below.
      return Long((DayOf(to) - DayOf(from)) / 7);
    case Interval::kWeek:
      // Compares the starts of the two weeks, so Saturday to the next day is 1 when weeks begin on
      // Sunday.
      return Long((WeekStart(DayOf(to), firstDay) - WeekStart(DayOf(from), firstDay)) / 7);
    case Interval::kHour:
      // 09:59 to 10:00 counts as one hour, since the two times fall into different hours.
      return Long(FloorDiv(to, 3600) - FloorDiv(from, 3600));
    case Interval::kMinute:
      return Long(FloorDiv(to, 60) - FloorDiv(from, 60));
    case Interval::kSecond:
      break;
  }
  return Long(to - from);
}

Variant CallDatePart(Arguments args, EvaluationContext&) {
  const Interval interval = IntervalOf(args[0]);
  const int firstDay = FirstDayOfWeek(args, 2);
  const int firstWeek = FirstWeekOfYear(args, 3);
  if (args[1].IsNull()) return args[1];
  const DateParts parts = PartsOf(args[1]);
  const std::int64_t day = DayNumber(parts.year, parts.month, parts.day);
  const std::int64_t january1 = DayNumber(parts.year, 1, 1);
  switch (interval) {
    case Interval::kYear:
      return Small(parts.year);
    case Interval::kQuarter:
      return Small((parts.month - 1) / 3 + 1);
    case Interval::kMonth:
      return Small(parts.month);
    case Interval::kDayOfYear:
      // January 1 is 1, so December 31 of a leap year is 366.
      return Small(day - january1 + 1);
    case Interval::kDay:
      return Small(parts.day);
    case Interval::kWeekday:
      return Small(RelativeWeekday(day, firstDay));
    case Interval::kWeek:
      return Small(WeekOfYear(day, parts.year, firstDay, firstWeek));
    case Interval::kHour:
      return Small(parts.hour);
    case Interval::kMinute:
      return Small(parts.minute);
    case Interval::kSecond:
      break;
  }
  return Small(parts.second);
}

Variant CallDateSerial(Arguments args, EvaluationContext&) {
  std::int32_t year = CLng(args[0]);
  const std::int32_t month = CLng(args[1]);
  const std::int32_t day = CLng(args[2]);
  // Two-digit years are completed here: 29 becomes 2029 and 30 becomes 1930. A year changed by
  // this line is at least 2000, so the next line cannot change it again.
  if (year >= 0 && year <= 29) year += 2000;
  if (year >= 30 && year <= 99) year += 1900;
  return Variant(Date::FromParts(year, month, day));
}

Variant CallTimeSerial(Arguments args, EvaluationContext&) {
  // The products are formed in 64 bits because the arguments can fill 32. Minutes and seconds may
  // exceed 59 and carry over: 2, 90, 0 gives 12600 seconds, or 03:30. From 24 hours on the result
  // moves to the next day.
  const std::int64_t seconds = std::int64_t{CLng(args[0])} * 3600 +
                               std::int64_t{CLng(args[1])} * 60 + std::int64_t{CLng(args[2])};
  return Variant(CheckedDate(seconds));
}

Variant CallDateValue(Arguments args, EvaluationContext&) {
  if (args[0].IsNull()) return args[0];
  return Variant(FromLinearSeconds(DayOf(SecondsOf(args[0])) * kSecondsPerDay));
}

Variant CallTimeValue(Arguments args, EvaluationContext&) {
  if (args[0].IsNull()) return args[0];
  return Variant(FromLinearSeconds(FloorMod(SecondsOf(args[0]), kSecondsPerDay)));
}

// The calendar field is a template argument, so the six functions below share one Null rule and
// one conversion.
template <int DateParts::*Field>
Variant Part(Arguments args) {
  if (args[0].IsNull()) return args[0];
  return Small(PartsOf(args[0]).*Field);
}

Variant CallYear(Arguments args, EvaluationContext&) {
  return Part<&DateParts::year>(args);
}
Variant CallMonth(Arguments args, EvaluationContext&) {
  return Part<&DateParts::month>(args);
}
Variant CallDay(Arguments args, EvaluationContext&) {
  return Part<&DateParts::day>(args);
}
Variant CallHour(Arguments args, EvaluationContext&) {
  return Part<&DateParts::hour>(args);
}
Variant CallMinute(Arguments args, EvaluationContext&) {
  return Part<&DateParts::minute>(args);
}
Variant CallSecond(Arguments args, EvaluationContext&) {
  return Part<&DateParts::second>(args);
}

Variant CallWeekday(Arguments args, EvaluationContext&) {
  const int firstDay = FirstDayOfWeek(args, 1);
  if (args[0].IsNull()) return args[0];
  return Small(RelativeWeekday(DayOf(SecondsOf(args[0])), firstDay));
}

}  // namespace kiv::detail
