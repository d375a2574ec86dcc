/*
 * Chooses round ticks for value and time axes and formats numbers and times. Time ticks are laid
 * out on the wall clock, where round hours and dates are evenly spaced, and each is then turned
 * back into the instants that show it, so that labels are round in local time while positions stay
 * true. TimeTicks takes the first step whose estimated count is small enough; SpacedTimeTicks
 * starts there too, but goes on to longer steps until the measured labels fit.
 */
#include "charts/ticks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "kiv/chrono.hpp"
#include "kiv/time_zone.hpp"

namespace kiv::charts {
namespace {

using namespace std::chrono;

constexpr double kDay = 86400;

double Seconds(const Date& date) {
  return duration<double>(ToTimePoint(date).time_since_epoch()).count();
}

Date DateOf(double seconds) {
  return ToDate(
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds))));
}

// The clock shown: UTC, or local time as if it were UTC ("wall" seconds).
double Wall(double utc, bool inUtc) {
  // At an offset of +02:00 the result is utc + 7200.
  return inUtc ? utc : Seconds(UtcToLocal(DateOf(utc)));
}
// The instants that show a wall time, in order: none in the hour skipped
// when daylight-saving time begins, two in the hour that repeats when it
// ends.
std::vector<double> InstantsOf(double wall, bool inUtc) {
  if (inUtc) return {wall};
  std::vector<double> instants;
  // Both readings of the wall time are tried, and one counts only if converting it back shows the
  // same wall time. In the skipped hour neither does. Where both give the same instant, it is kept
  // once; half a second of tolerance absorbs rounding.
  for (const bool daylight : {true, false}) {
    const double time = Seconds(LocalToUtc(DateOf(wall), daylight));
    const bool shows = std::abs(Wall(time, false) - wall) < 0.5;
    if (shows && (instants.empty() || std::abs(instants.back() - time) >= 0.5)) {
      instants.push_back(time);
    }
  }
  std::sort(instants.begin(), instants.end());
  return instants;
}

// "+02:00": the offset of local time from UTC at that instant.
std::string OffsetText(double time) {
  const long minutes = std::lround((Wall(time, false) - time) / 60);
  // The sign is written apart from the digits, so that -210 minutes becomes "-03:30" without a
  // second minus on the minutes.
  return fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                     std::abs(minutes) % 60);
}

struct Civil {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  long long secondOfDay = 0;
};

Civil CivilOf(double wall) {
  // Rounding down, not towards zero, keeps times before 1970 right: -1 becomes 1969-12-31 with
  // 86399 as secondOfDay.
  const auto whole = static_cast<long long>(std::floor(wall));
  const sys_days days{floor<std::chrono::days>(sys_seconds{seconds{whole}})};
  const year_month_day date{days};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          whole - duration_cast<seconds>(days.time_since_epoch()).count()};
}

double WallOf(int year, unsigned month) {
  const sys_days days{std::chrono::year{year} / std::chrono::month{month} / 1};
  return static_cast<double>(duration_cast<seconds>(days.time_since_epoch()).count());
}

std::string DateText(const Civil& c) {
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string ClockText(const Civil& c, bool withSeconds) {
  const auto s = c.secondOfDay;
  return withSeconds ? fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 3600, s / 60 % 60);
}

// A step of the clock: fixed seconds, or whole months.
struct Step {
  double seconds = 0;
  int months = 0;
  // The average month serves just to compare steps with a span; the ticks themselves follow the
  // calendar.
  double Length() const { return months > 0 ? months * 30.44 * kDay : seconds; }
};

// Ascending, as FirstStep takes the first that is long enough. Those below a day divide it evenly,
// so their ticks fall on the same clock times every day.
constexpr std::array<double, 20> kFixedSteps{1,     2,     5,     10,    15,       30,      60,
                                             120,   300,   600,   900,   1800,     3600,    7200,
                                             10800, 21600, 43200, 86400, 2 * kDay, 7 * kDay};
constexpr std::array<int, 5> kMonthSteps{1, 2, 3, 6, 12};

// The clock's steps from the shortest (index 0) up: fixed seconds, months,
// then years 1, 2, 5, 10, 20, 50 ... up to a million years.
Step StepAt(std::size_t index) {
  if (index < kFixedSteps.size()) return {kFixedSteps[index], 0};
  index -= kFixedSteps.size();
  if (index < kMonthSteps.size()) return {0, kMonthSteps[index]};
  index -= kMonthSteps.size();
  static constexpr std::array<int, 3> kFactors{1, 2, 5};
  int years = 1;
  // Index 29 arrives here as 4: one decade and the factor 2, so 20 years or 240 months. The cap on
  // years keeps the product within int however far a search runs.
  for (std::size_t decade = 0; decade < index / 3 && years < 1'000'000; ++decade) years *= 10;
  return {0, 12 * kFactors[index % 3] * years};
}

// Ends the searches in FirstStep and SpacedTimeTicks, which have no other upper bound.
bool IsLongestStep(const Step& step) {
  return step.months >= 12 * 1'000'000;
}

// The first step that gives at most maxTicks ticks over span.
std::size_t FirstStep(double span, int maxTicks) {
  for (std::size_t i = 0;; ++i) {
    const auto step = StepAt(i);
    // An hour with maxTicks 7 gets steps of 600 seconds: 3600 / 600 + 1 = 7. Fewer than two ticks
    // could not be met by any step over a positive span, hence the floor of 2.
    if (span / step.Length() + 1 <= std::max(maxTicks, 2) || IsLongestStep(step)) return i;
  }
}

// The wall times of the ticks from wall0 to wall1.
std::vector<double> WallTicks(double wall0, double wall1, const Step& step) {
  std::vector<double> ticks;
  if (step.months == 0) {
    // Weeks start on Monday (1970-01-05 was one); shorter steps count from
    // midnight.
    const double origin = step.seconds == 7 * kDay ? 4 * kDay : 0;
    // Starts at the first multiple at or after wall0: with steps of six hours, 08:00 leads to
    // 12:00.
    for (double t = std::ceil((wall0 - origin) / step.seconds) * step.seconds + origin; t <= wall1;
         t += step.seconds) {
      ticks.push_back(t);
    }
    return ticks;
  }
  const auto first = CivilOf(wall0);
  long long index = static_cast<long long>(first.year) * 12 + (first.month - 1);
  // Months are counted from year 0 and rounded up to a multiple of the step, so that quarters
  // start in January, April and so on: 2024-02 is 24289, which becomes 24291, April 2024.
  index = (index + step.months - 1) / step.months * step.months;
  for (;; index += step.months) {
    const double t = WallOf(static_cast<int>(index / 12), static_cast<unsigned>(index % 12) + 1);
    if (t > wall1) break;
    // The first month may be the one wall0 lies in, and its first day is then before the range.
    if (t >= wall0) ticks.push_back(t);
  }
  return ticks;
}

// The ticks from start to end at the step.
std::vector<TimeTick> TicksAt(double start, double end, const Step& step, bool utc) {
  // Where the clock goes back, the wall times of the range reach past those
  // of its ends.
  const auto zone = CurrentTimeZone();
  // daylightBias is in minutes. The wall range is widened by it at both ends, and the instants
  // outside start to end are dropped below.
  const double fold = utc || !zone.HasDaylightTime() ? 0 : std::abs(zone.daylightBias) * 60.0;
  const double wall0 = Wall(start, utc) - fold;
  const double wall1 = Wall(end, utc) + fold;
  // Each tick at every instant its wall time names, in time order (a
  // repeated hour's wall times come twice, an hour apart).
  struct Mark {
    double time;
    double wall;
    bool repeated;
  };
  std::vector<Mark> marks;
  for (const double wall : WallTicks(wall0, wall1, step)) {
    const auto instants = InstantsOf(wall, utc);
    for (const double time : instants) {
      if (time >= start && time <= end) marks.push_back({time, wall, instants.size() > 1});
    }
  }
  // Wall order is not time order in a repeated hour: 02:00 and 02:30 yield both instants of 02:00
  // before those of 02:30, while in time the first 02:30 precedes the second 02:00.
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.time < b.time; });
  std::vector<TimeTick> ticks;
  std::string lastContext;
  for (const auto& mark : marks) {
    if (!ticks.empty() && mark.time <= ticks.back().time) continue;
    const auto civil = CivilOf(mark.wall);
    TimeTick tick{mark.time, "", "", mark.repeated ? OffsetText(mark.time) : ""};
    std::string context;
    if (step.months >= 12) {
      tick.label = fmt::format("{:04}", civil.year);
    } else if (step.months > 0) {
      tick.label = fmt::format("{:04}-{:02}", civil.year, civil.month);
    } else if (step.seconds >= kDay) {
      tick.label = fmt::format("{:02}-{:02}", civil.month, civil.day);
      context = fmt::format("{:04}", civil.year);
    } else {
      tick.label = ClockText(civil, step.seconds < 60);
      context = DateText(civil);
    }
    // The context is set on the first tick and wherever it changes, such as the first tick of a
    // new day. Steps of months and years leave it empty, as their labels hold the year.
    if (context != lastContext) tick.context = context;
    lastContext = context;
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

}  // namespace

ValueTicks NiceValueTicks(double min, double max, int count) {
  // A single value gets a tenth of its size on either side, at least 1: 50 becomes 45 to 55, and 0
  // becomes -1 to 1. Without this the step would come from a range of zero.
  if (!(max > min)) {
    const double around = std::max(std::abs(min) * 0.1, 1.0);
    min -= around;
    max += around;
  }
  count = std::max(count, 2);
  const double rough = (max - min) / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // Used when 1, 2 and 5 times the power all fall short: from 3 to 47 with count 8, rough is 5.5
  // and power 1, so the step is 10 and the ticks run from 0 to 50.
  double step = power * 10;
  for (const double f : {1.0, 2.0, 5.0}) {
    if (f * power >= rough) {
      step = f * power;
      break;
    }
  }
  ValueTicks ticks;
  ticks.step = step;
  ticks.low = std::floor(min / step) * step;
  ticks.high = std::ceil(max / step) * step;
  // A step of 0.05 needs 2 decimals, 0.2 needs 1 and 10 none. The small addend keeps a power of
  // ten whose logarithm comes out just under a whole number from gaining a digit.
  ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  // The extra half step keeps the last tick when the sums end slightly above ticks.high.
  for (double v = ticks.low; v <= ticks.high + step / 2; v += step) {
    // Snap away the sums' rounding (0.30000000000000004).
    ticks.values.push_back(std::round(v / step) * step);
  }
  return ticks;
}

std::string NumberText(double value, int decimals, const std::string& separator) {
  // With one decimal, -0.04 is below 0.05 and shows as "0.0".
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;  // no "-0"
  auto text = fmt::format("{:.{}f}", value, decimals);
  if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

std::string ShortNumber(double value, const std::string& separator) {
  // Six significant digits without trailing zeros; large values turn to exponents, as 1234567 to
  // 1.23457e+06.
  auto text = fmt::format("{:.6g}", value);
  if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

std::vector<TimeTick> TimeTicks(double start, double end, int maxTicks, bool utc) {
  // An empty or reversed range counts as one second, so that the span stays positive.
  return TicksAt(start, end, StepAt(FirstStep(std::max(end - start, 1.0), maxTicks)), utc);
}
std::vector<TimeTick> SpacedTimeTicks(double start, double end, double length, double gap,
                                      const std::function<double(const TimeTick&)>& width,
                                      bool utc) {
  const auto fits = [&](const std::vector<TimeTick>& ticks) {
    const auto at = [&](const TimeTick& tick) {
      return end > start ? (tick.time - start) / (end - start) * length : 0;
    };
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      // Labels are centred on their ticks, so two neighbours need half of each width plus the gap
      // between them.
      const double room = (width(ticks[i - 1]) + width(ticks[i])) / 2 + gap;
      if (at(ticks[i]) - at(ticks[i - 1]) < room) return false;
    }
    return true;
  };
  // A first guess from a short label: 900 pixels with labels 60 wide and a gap of 12 allow 12
  // ticks. Wider labels are caught by fits, which moves the loop to a longer step.
  const int most = std::max(1, static_cast<int>(length / (width({0, "00:00", "", ""}) + gap)));
  for (std::size_t i = FirstStep(std::max(end - start, 1.0), most);; ++i) {
    const auto step = StepAt(i);
    auto ticks = TicksAt(start, end, step, utc);
    if (ticks.size() <= 1 || fits(ticks) || IsLongestStep(step)) return ticks;
  }
}

std::string TimeText(double time, bool utc) {
  const auto civil = CivilOf(Wall(time, utc));
  // Seconds are cut, not rounded: 12:34:59 shows as 12:34.
  return DateText(civil) + " " + ClockText(civil, false);
}

std::string ClockName(double start, double end, bool utc) {
  if (utc) return "UTC";
  const auto offset = OffsetText(start);
  // When the clock changed between the ends, no single offset holds for the range, so none is
  // named.
  if (OffsetText(end) != offset) return "local time";
  return "local time (UTC" + offset + ")";
}

}  // namespace kiv::charts
