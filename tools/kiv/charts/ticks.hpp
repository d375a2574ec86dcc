// Where an axis gets its marks and what they say: values in steps of 1, 2
// or 5 times a power of ten; times at whole seconds, minutes, hours, days,
// months or years of the clock shown (local time or UTC).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv::charts {

struct ValueTicks {
  // The axis runs from low to high, both multiples of step.
  double low = 0;
  double high = 1;
  double step = 1;
  // Digits after the decimal separator that tell the ticks apart.
  int decimals = 0;
  std::vector<double> values;
};

// About count ticks (at least 2) covering min to max; a range of one value
// gets a step around it.
ValueTicks NiceValueTicks(double min, double max, int count);

// value with decimals digits after the separator.
std::string NumberText(double value, int decimals, const std::string& separator = ".");
// value with at most six significant digits, no exponent for everyday sizes.
std::string ShortNumber(double value, const std::string& separator = ".");

struct TimeTick {
  // Seconds since 1970-01-01 00:00 UTC.
  double time = 0;
  // "14:00", "12-22", "2026-12" or "2026".
  std::string label;
  // What the label leaves out ("2026-12-22" under "14:00"): set at the first
  // tick and where it changes, else empty.
  std::string context;
  // In the hour that repeats when daylight-saving time ends, which pass the
  // tick is in: the offset in force ("+02:00", an hour later "+01:00");
  // else empty.
  std::string pass;
};

// The ticks from start to end (UTC seconds) at the smallest clock step that
// gives at most maxTicks of them, in local time or UTC. Local wall times
// that do not occur (when daylight-saving time begins) get no tick; those of
// the hour that repeats when it ends get one in each pass.
std::vector<TimeTick> TimeTicks(double start, double end, int maxTicks, bool utc);

// The ticks of TimeTicks, as many as fit on an axis length long (start at 0,
// end at length): what each shows width(tick) wide, centred on it and at
// least gap from the next.
std::vector<TimeTick> SpacedTimeTicks(double start, double end, double length, double gap,
                                      const std::function<double(const TimeTick&)>& width,
                                      bool utc);

// "2026-12-22 14:05" of the clock shown.
std::string TimeText(double time, bool utc);
// "UTC", "local time (UTC+01:00)" when the offset is the same from start to
// end, else "local time".
std::string ClockName(double start, double end, bool utc);

}  // namespace kiv::charts
