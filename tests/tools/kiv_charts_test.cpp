// The charts of kiv request: ticks, the terminal chart, the series of a
// result table and the PNG and SVG trend charts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <stdexcept>

#include "charts/chart.hpp"
#include "charts/plot_font.hpp"
#include "charts/plot_layout.hpp"
#include "charts/plot_png.hpp"
#include "charts/plot_svg.hpp"
#include "charts/series.hpp"
#include "charts/ticks.hpp"
#include "kiv/chrono.hpp"
#include "support/zones.hpp"

namespace kiv::charts {
namespace {

using namespace std::chrono;

// 2026-12-22 00:00:00 UTC.
constexpr double kDay0 = 1'797'897'600;

// Gives UTC seconds since the epoch as a double, the unit of sample and tick times: At(2026, 12,
// 22, 0) equals kDay0. The zone in force has no part in it, so the tests can state local-time
// cases by their UTC instants.
double At(int year, unsigned month, unsigned day, int hour, int minute = 0) {
  const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return static_cast<double>(
      (sys_seconds{date} + hours{hour} + minutes{minute}).time_since_epoch().count());
}

// Only text that ends in a newline counts as a line: "a\nb\nc" gives "a" and "b", and the tail "c"
// is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so a braille character
// of three bytes is one column. It counts code points, so a double-width character would also
// count as one.
int Columns(const std::string& line) {
  int columns = 0;
  for (const char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

// A braille character other than the blank one (U+2801 to U+28FF).
bool HasBrailleDots(const std::string& text) {
  // Adding to i instead of subtracting from size() keeps the bound right for texts under two
  // bytes, where the unsigned subtraction would wrap.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    // These characters are encoded as E2 A0 80 to E2 A3 BF. E2 A0 80 is the blank U+2800, so with
    // a second byte of A0 the third must differ from 80.
    if (lead == 0xE2 && second >= 0xA0 && second <= 0xA3 && (second != 0xA0 || third != 0x80)) {
      return true;
    }
  }
  return false;
}

// A series of count samples a minute apart from start, value(i).
template <typename F>
Series Make(std::string name, std::string unit, double start, int count, F value) {
  Series series{std::move(name), std::move(unit), {}};
  // Both ends are included: 121 samples span 120 minutes, and 1441 span exactly one day.
  for (int i = 0; i < count; ++i) series.samples.push_back({start + 60.0 * i, value(i)});
  return series;
}

// The expected low and high are multiples of the step that enclose the data: 94.1 to 96.2 gives 94
// to 96.5 in steps of 0.5. The count is a target and not a limit, since 0 to 10 in steps of 2
// makes six marks for a requested five.
TEST(ChartTicks, ValuesStepBy1_2Or5AndCoverTheRange) {
  struct Case {
    double min, max;
    int count;
    double low, high, step;
    int decimals;
  };
  const Case cases[] = {
      {0.3, 9.7, 5, 0, 10, 2, 0},
      {94.1, 96.2, 5, 94, 96.5, 0.5, 1},
      {-3, 7, 4, -5, 10, 5, 0},
      {0.0012, 0.0047, 4, 0.001, 0.005, 0.001, 3},
      {1200, 98000, 6, 0, 100000, 20000, 0},
  };
  for (const auto& c : cases) {
    const auto ticks = NiceValueTicks(c.min, c.max, c.count);
    EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.min << ".." << c.max;
    EXPECT_DOUBLE_EQ(ticks.low, c.low) << c.min << ".." << c.max;
    // An absolute tolerance forgives rounding in the small case ending at 0.005. At 100000
    // neighbouring doubles lie further apart than 1e-12, so there the match must be exact.
    EXPECT_NEAR(ticks.high, c.high, 1e-12) << c.min << ".." << c.max;
    EXPECT_EQ(ticks.decimals, c.decimals) << c.min << ".." << c.max;
    EXPECT_LE(ticks.values.front(), c.min);
    EXPECT_GE(ticks.values.back(), c.max);
  }
  // One value gets a range around it.
  const auto flat = NiceValueTicks(45.5, 45.5, 5);
  EXPECT_LT(flat.low, 45.5);
  EXPECT_GT(flat.high, 45.5);
  EXPECT_EQ(NumberText(0.30000000000000004, 1), "0.3");
  // Rounding to two decimals must also drop the sign, or the axis would show "-0.00".
  EXPECT_EQ(NumberText(-0.0001, 2), "0.00");
  EXPECT_EQ(NumberText(2.5, 1, ","), "2,5");
  // Six significant digits are kept, not a fixed number of decimals.
  EXPECT_EQ(ShortNumber(94.682935483871), "94.6829");
}

// Joins a tick's label and its context with a bar, so one string comparison also checks which
// ticks carry a context: "18:00|2026-12-22" has one, "21:00" has none.
std::vector<std::string> LabelsOf(const std::vector<TimeTick>& ticks) {
  std::vector<std::string> labels;
  for (const auto& tick : ticks)
    labels.push_back(tick.label + (tick.context.empty() ? "" : "|" + tick.context));
  return labels;
}

TEST(ChartTicks, TimesFallOnWholeClockSteps) {
  testing::ScopedTimeZone utc(testing::Utc());
  // A day from 17:20: every three hours, the date where it changes.
  EXPECT_EQ(LabelsOf(TimeTicks(kDay0 + 17 * 3600 + 1200, kDay0 + 41 * 3600 + 1200, 9, true)),
            (std::vector<std::string>{"18:00|2026-12-22", "21:00", "00:00|2026-12-23", "03:00",
                                      "06:00", "09:00", "12:00", "15:00"}));
  // Two hours: every 15 minutes.
  const auto quarter = TimeTicks(kDay0 + 3600, kDay0 + 3 * 3600, 9, true);
  // 01:00 to 03:00 in quarters is eight steps, hence nine ticks with both ends included. The
  // assertion also guards the index below.
  ASSERT_EQ(quarter.size(), 9U);
  EXPECT_EQ(quarter[1].label, "01:15");
  // A month: weeks from Monday; a year: months; seconds when it is short.
  EXPECT_EQ(LabelsOf(TimeTicks(At(2026, 12, 1, 0), At(2026, 12, 31, 0), 8, true)),
            (std::vector<std::string>{"12-07|2026", "12-14", "12-21", "12-28"}));
  // Monthly ticks after 10 January would begin with 2026-02. Beginning with 2026-03 fits a step of
  // two months counted from January.
  EXPECT_EQ(TimeTicks(At(2026, 1, 10, 0), At(2026, 12, 31, 0), 8, true).front().label, "2026-03");
  EXPECT_EQ(TimeTicks(kDay0, kDay0 + 50, 6, true)[1].label, "00:00:10");
}

TEST(ChartTicks, LocalTimeLabelsTheLocalClock) {
  testing::ScopedTimeZone berlin(testing::CentralEurope());
  // 23:00 UTC is midnight in Berlin in winter.
  const auto ticks = TimeTicks(kDay0 - 3600, kDay0 + 5 * 3600, 6, false);
  ASSERT_FALSE(ticks.empty());
  // The tick's time stays a UTC instant; only its label and context follow the local clock.
  EXPECT_EQ(ticks.front().time, kDay0 - 3600);
  EXPECT_EQ(ticks.front().label, "00:00");
  EXPECT_EQ(ticks.front().context, "2026-12-22");
  EXPECT_EQ(ClockName(kDay0, kDay0 + 3600, false), "local time (UTC+01:00)");
  EXPECT_EQ(ClockName(kDay0, kDay0 + 3600, true), "UTC");
  // Across the end of daylight-saving time the offset is not one.
  EXPECT_EQ(ClockName(At(2026, 10, 24, 12), At(2026, 10, 26, 12), false), "local time");
  // Hourly ticks through the repeated hour stay in order, one per hour of
  // the clock.
  const auto night = TimeTicks(At(2026, 10, 24, 22), At(2026, 10, 25, 4), 10, false);
  // The range runs from 00:00 to 05:00 local time, and the clock shows 02:00 at both 00:00 and
  // 01:00 UTC. Times must still strictly increase, so a tick that is doubled or steps back fails.
  for (std::size_t i = 1; i < night.size(); ++i) EXPECT_GT(night[i].time, night[i - 1].time);
  // The clocks go back at 01:00 UTC, so 01:30 UTC is the second 02:30 of that night, at UTC+01:00.
  EXPECT_EQ(TimeText(At(2026, 10, 25, 1, 30), false), "2026-10-25 02:30");
}

std::vector<std::string> PassLabelsOf(const std::vector<TimeTick>& ticks) {
  std::vector<std::string> labels;
  for (const auto& tick : ticks) labels.push_back(tick.label + tick.pass);
  return labels;
}

TEST(ChartTicks, EveryHourOfTheChangeOfClockOnceAndTheRepeatedOneTwice) {
  testing::ScopedTimeZone berlin(testing::CentralEurope());
  struct Case {
    double start, end;
    int maxTicks;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // Local 2026-10-25 00:00 to 04:00: the clock goes back from 03:00 to
      // 02:00, and each pass of 02:00 says which it is.
      {At(2026, 10, 24, 22),
       At(2026, 10, 25, 3),
       8,
       {"00:00", "01:00", "02:00+02:00", "02:00+01:00", "03:00", "04:00"}},
      // Quarter hours from within the first pass into the second.
      {At(2026, 10, 25, 0, 30),
       At(2026, 10, 25, 1, 30),
       5,
       {"02:30+02:00", "02:45+02:00", "02:00+01:00", "02:15+01:00", "02:30+01:00"}},
      // Local 2026-03-29 01:00 to 04:00: 02:00 to 03:00 does not occur.
      {At(2026, 3, 29, 0),
       At(2026, 3, 29, 2),
       9,
       {"01:00", "01:15", "01:30", "01:45", "03:00", "03:15", "03:30", "03:45", "04:00"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PassLabelsOf(TimeTicks(c.start, c.end, c.maxTicks, false)), c.labels);
  }
  // In UTC nothing repeats.
  EXPECT_EQ(PassLabelsOf(TimeTicks(At(2026, 10, 25, 0), At(2026, 10, 25, 2), 3, true)),
            (std::vector<std::string>{"00:00", "01:00", "02:00"}));
}

TEST(TerminalChart, FitsTheWidthAndShowsMinMaxAndLast) {
  testing::ScopedTimeZone utc(testing::Utc());
  // Two hours of a sine that passes both extremes: the largest sample is number 16 (sin 1.6), the
  // smallest number 110 (sin 11), and the last is 50 + 40 sin 12, about 28.5371.
  const auto series = Make("Pump P-101/Flow", "m3/h", kDay0, 121,
                           [](int i) { return 50 + 40 * std::sin(i / 10.0); });
  for (const int width : {40, 60, 80, 132}) {
    ChartOptions options;
    options.width = width;
    options.utc = true;
    const auto text = TerminalChart(series, options);
    const auto lines = Lines(text);
    // At least 11 lines are needed because the code below indexes size() - 11, which would wrap
    // around on a shorter chart.
    ASSERT_GE(lines.size(), 11U) << text;
    // Width is measured in characters, because the braille rows take three bytes for each column.
    for (const auto& line : lines) EXPECT_LE(Columns(line), width) << width << ":\n" << text;
    EXPECT_NE(text.find("Pump P-101/Flow (m3/h)"), std::string::npos) << text;
    for (const auto& figure : {"min 10.0004 m3/h", "max 89.9829 m3/h", "last 28.5371 m3/h"}) {
      EXPECT_NE(text.find(figure), std::string::npos) << text;
    }
    // The plotted rows are as wide as the line allows, in braille.
    EXPECT_EQ(Columns(lines[lines.size() - 11]), width) << text;
    EXPECT_TRUE(HasBrailleDots(text)) << text;
    EXPECT_NE(text.find("2026-12-22 00:00 to 2026-12-22 02:00,"), std::string::npos) << text;
    EXPECT_NE(text.find("UTC"), std::string::npos) << text;
  }
  ChartOptions comma;
  comma.decimalSeparator = ",";
  EXPECT_NE(TerminalChart(Make("A", "", kDay0, 3, [](int i) { return i + 0.5; }), comma)
                .find("min 0,5  max 2,5  last 2,5"),
            std::string::npos);
  // A single value and one sample still draw.
  const auto flat = TerminalChart(Make("Setpoint", "", kDay0, 1, [](int) { return 45.5; }), {});
  EXPECT_NE(flat.find("min 45.5  max 45.5  last 45.5"), std::string::npos) << flat;
}

TEST(TerminalChart, EveryLineFitsANarrowTerminal) {
  testing::ScopedTimeZone berlin(testing::CentralEurope());
  // Local 2026-10-25 00:00 to 05:00, across the end of daylight-saving time.
  const auto series = Make("Pump P-101/Flow", "m3/h", At(2026, 10, 24, 22), 361,
                           [](int i) { return 50 + 40 * std::sin(i / 30.0); });
  for (const int width : {20, 25, 30, 37, 44}) {
    ChartOptions options;
    options.width = width;
    const auto text = TerminalChart(series, options);
    for (const auto& line : Lines(text)) EXPECT_LE(Columns(line), width) << width << ":\n" << text;
    EXPECT_NE(text.find("2026-10-25 00:00"), std::string::npos) << text;
    EXPECT_NE(text.find("2026-10-25 05:00,"), std::string::npos) << text;
  }
  // Wide enough for hourly ticks, the repeated hour's say which pass they are.
  ChartOptions wide;
  wide.width = 132;
  const auto text = TerminalChart(series, wide);
  EXPECT_NE(text.find("02:00+02:00"), std::string::npos) << text;
  EXPECT_NE(text.find("02:00+01:00"), std::string::npos) << text;
}

// Builds a table with a time, a numeric and a text column; the text column is there to show that
// it yields no series. An empty Variant as the value makes a row with a time but no reading.
RecordsetPtr Table(const std::vector<std::pair<int, Variant>>& rows) {
  auto table = Recordset::Create();
  table->AppendField("DateTime", adDate);
  table->AppendField("Pump P-101/Flow", adDouble);
  table->AppendField("Note", adVarWChar, 20);
  table->Open();
  for (const auto& [minute, value] : rows) {
    table->AddNew();
    // kDay0 is a double, so it is cast to whole seconds before it becomes a time point; the row's
    // minute is added after that.
    table->SetValue(
        0, Variant(ToDate(sys_seconds{seconds{static_cast<long long>(kDay0)}} + minutes{minute})));
    table->SetValue(1, value);
    table->SetValue(2, Variant(std::string("text")));
    table->Update();
  }
  return table;
}

TEST(ChartSeries, NumericColumnsOfATableWithTimes) {
  // The table's times are UTC whatever the zone.
  testing::ScopedTimeZone berlin(testing::CentralEurope());
  // The middle row has no value. It must stay in the series as a NaN sample at its own time, while
  // Values() leaves it out and returns just 1.5 and 3.0.
  auto table = Table({{0, Variant(1.5)}, {1, Variant()}, {2, Variant(3.0)}});
  const auto series = SeriesOfTable(*table);
  ASSERT_EQ(series.size(), 1U);
  EXPECT_EQ(series[0].name, "Pump P-101/Flow");
  ASSERT_EQ(series[0].samples.size(), 3U);
  EXPECT_EQ(series[0].samples[0].time, kDay0);
  EXPECT_EQ(series[0].samples[2].time, kDay0 + 120);
  EXPECT_TRUE(std::isnan(series[0].samples[1].value));
  EXPECT_EQ(Values(series[0]), (std::vector<double>{1.5, 3.0}));
}

// The series cover about 82 to 98, 65 to 75 and 40 to 54.4, so a shared axis needs ticks such as
// 60 and 80. Two share the unit m3/h, which the axis title must name once, and the angle brackets
// in the third name exercise the escaping.
std::vector<Series> ThreeSeries() {
  return {Make("Pump P-101/Flow", "m3/h", kDay0, 1441,
               [](int i) { return 90 + 8 * std::sin(i / 90.0); }),
          Make("Pump P-102/Flow", "m3/h", kDay0, 1441,
               [](int i) { return 70 + 5 * std::cos(i / 60.0); }),
          Make("Tank <T-201>/Level", "m", kDay0, 1441, [](int i) { return 40 + i / 100.0; })};
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PlotSvg, OnePathPerSeriesWithAxesAndLegend) {
  testing::ScopedTimeZone utc(testing::Utc());
  PlotOptions options;
  options.utc = true;
  const auto svg = PlotSvg(LayOutPlot(ThreeSeries(), options));
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 200);
  EXPECT_NE(svg.find("width=\"1000\" height=\"600\""), std::string::npos);
  EXPECT_EQ(Count(svg, "<path class=\"series\""), 3U);
  EXPECT_EQ(Count(svg, "<path class=\"legend\""), 3U);
  // Each in its own colour.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto c = SeriesColour(i);
    EXPECT_EQ(Count(svg, fmt::format("stroke=\"#{:02x}{:02x}{:02x}\"", c.r, c.g, c.b)), 2U) << i;
  }
  // The legend names the series with their units, escaped.
  EXPECT_NE(svg.find(">Pump P-101/Flow (m3/h)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Tank &lt;T-201&gt;/Level (m)</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<T-201>"), std::string::npos);
  // Value axes: one per unit, each with its unit and 1-2-5 ticks (m3/h on
  // the left, m on the right); time axis: hours and the clock.
  EXPECT_NE(svg.find("text-anchor=\"start\" fill=\"#282828\">m3/h</text>"), std::string::npos);
  EXPECT_NE(svg.find("text-anchor=\"end\" fill=\"#282828\">m</text>"), std::string::npos);
  EXPECT_NE(svg.find(">70</text>"), std::string::npos);
  EXPECT_NE(svg.find(">80</text>"), std::string::npos);
  EXPECT_NE(svg.find(">50</text>"), std::string::npos);
  EXPECT_NE(svg.find(">06:00</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2026-12-22</text>"), std::string::npos);
  EXPECT_NE(svg.find(">UTC</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2026-12-22 00:00 to 2026-12-23 00:00</text>"), std::string::npos);
}

// A series of count samples step seconds apart from start.
template <typename F>
Series Every(double step, std::string name, std::string unit, double start, int count, F value) {
  auto series = Make(std::move(name), std::move(unit), start, count, value);
  for (int i = 0; i < count; ++i)
    series.samples[static_cast<std::size_t>(i)].time = start + step * i;
  return series;
}

// The extent of a series' line from top to bottom, in pixels.
std::pair<double, double> HeightOf(const Scene& scene, const std::string& name) {
  double top = 1e9;
  double bottom = -1e9;
  for (const auto& path : scene.paths) {
    if (path.kind != PathKind::Series || path.name != name) continue;
    for (const auto& part : path.parts) {
      for (const auto& point : part) {
        top = std::min(top, point.y);
        bottom = std::max(bottom, point.y);
      }
    }
  }
  return {top, bottom};
}

const Path& FrameOf(const Scene& scene) {
  for (const auto& path : scene.paths) {
    if (path.kind == PathKind::Frame) return path;
  }
  throw std::logic_error("no frame");
}

const Text* TextOf(const Scene& scene, const std::string& text) {
  for (const auto& one : scene.texts) {
    if (one.text == text) return &one;
  }
  return nullptr;
}

TEST(PlotLayout, EachUnitHasAValueAxisOfItsOwn) {
  testing::ScopedTimeZone utc(testing::Utc());
  PlotOptions options;
  options.utc = true;
  // Two units: m3/h on the left, m on the right, each series over the
  // height of the plotted area on its own scale.
  const auto two = LayOutPlot(
      {Make("Flow", "m3/h", kDay0, 600, [](int i) { return 90 + 8 * std::sin(i / 90.0); }),
       Make("Level", "m", kDay0, 600, [](int i) { return 2 + i / 1000.0; })},
      options);
  ASSERT_EQ(FrameOf(two).parts.size(), 1U);
  const auto& frame = FrameOf(two).parts[0];
  const double height = frame[2].y - frame[0].y;
  for (const auto* name : {"Flow", "Level"}) {
    const auto [top, bottom] = HeightOf(two, name);
    EXPECT_GT(bottom - top, height * 0.6) << name;
  }
  const auto* left = TextOf(two, "m3/h");
  const auto* right = TextOf(two, "m");
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->anchor, Anchor::Start);
  EXPECT_LT(left->x, frame[0].x);
  EXPECT_EQ(right->anchor, Anchor::End);
  EXPECT_GT(right->x, frame[1].x);
  // Value labels on both sides of the frame.
  const auto* two6 = TextOf(two, "2.6");
  ASSERT_TRUE(two6);
  EXPECT_GT(two6->x, frame[1].x);

  // Three units: a panel each, one above the other, each series within its
  // own, each panel headed by its unit.
  const auto three =
      LayOutPlot({Make("Flow", "m3/h", kDay0, 600, [](int i) { return 90 + i / 100.0; }),
                  Make("Level", "m", kDay0, 600, [](int i) { return 2 + i / 1000.0; }),
                  Make("Pressure", "bar", kDay0, 600, [](int i) { return 4 + i / 500.0; })},
                 options);
  const auto& panels = FrameOf(three).parts;
  ASSERT_EQ(panels.size(), 3U);
  const char* names[] = {"Flow", "Level", "Pressure"};
  const char* units[] = {"m3/h", "m", "bar"};
  for (std::size_t p = 0; p < 3; ++p) {
    const auto [top, bottom] = HeightOf(three, names[p]);
    EXPECT_GE(top, panels[p][0].y - 1) << names[p];
    EXPECT_LE(bottom, panels[p][2].y + 1) << names[p];
    const auto* unit = TextOf(three, units[p]);
    ASSERT_TRUE(unit) << units[p];
    EXPECT_LT(unit->y, panels[p][0].y);
    if (p > 0) {
      EXPECT_GT(unit->y, panels[p - 1][2].y);
    }
  }
}

struct Area {
  double left, top, right, bottom;
};

// Where a text is drawn: TextWidth wide, from its ascent above the baseline
// to the font's one row below it.
Area AreaOf(const Text& text) {
  const double width = TextWidth(text.text);
  const double left = text.anchor == Anchor::Start    ? text.x
                      : text.anchor == Anchor::Middle ? text.x - width / 2
                                                      : text.x - width;
  return {left, text.y - kTextAscent, left + width, text.y + kFontScale};
}

TEST(PlotLayout, NoTextRunsIntoAnother) {
  testing::ScopedTimeZone berlin(testing::CentralEurope());
  // Local midnight, where the first time label stands.
  const double winter = At(2026, 12, 21, 23);
  const auto wave = [](int i) { return 5 + 5 * std::sin(i / 3.0); };
  struct Case {
    const char* what;
    std::vector<Series> series;
  };
  const std::vector<Case> cases = {
      // The value axis' lowest label, 0, beside the first time label.
      {"from zero", {Every(3600, "Count", "", winter, 25, wave)}},
      {"two units",
       {Every(3600, "Flow", "m3/h", winter, 25, wave),
        Every(3600, "Level", "m", winter, 25, [](int i) { return -2.0 + i; })}},
      {"three units",
       {Every(3600, "Flow", "m3/h", winter, 25, wave), Every(3600, "Level", "m", winter, 25, wave),
        Every(3600, "Pressure", "bar", winter, 25, wave)}},
      // Quarter-hour ticks and their passes through the repeated hour.
      {"the repeated hour", {Every(300, "Flow", "m3/h", At(2026, 10, 24, 23, 30), 25, wave)}},
  };
  for (const auto& c : cases) {
    const auto scene = LayOutPlot(c.series, {});
    for (std::size_t i = 0; i < scene.texts.size(); ++i) {
      const auto a = AreaOf(scene.texts[i]);
      EXPECT_GE(a.left, 0) << c.what << ": " << scene.texts[i].text;
      EXPECT_LE(a.right, scene.width) << c.what << ": " << scene.texts[i].text;
      for (std::size_t j = i + 1; j < scene.texts.size(); ++j) {
        const auto b = AreaOf(scene.texts[j]);
        const bool apart =
            a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        EXPECT_TRUE(apart) << c.what << ": '" << scene.texts[i].text << "' runs into '"
                           << scene.texts[j].text << "'";
      }
    }
  }
}

TEST(PlotPng, APngOfTheSizeWithEverySeriesColour) {
  testing::ScopedTimeZone utc(testing::Utc());
  const auto scene = LayOutPlot(ThreeSeries(), {});
  const auto png = PlotPng(scene);
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 bytes length, 4 type, 13 data
  // and 4 checksum. The fixed offsets below rely on this.
  ASSERT_GT(png.size(), 33U);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  // PNG stores integers with the highest byte first. The width lies at offset 16 and the height at
  // 20, right after the chunk type at 12.
  const auto be32 = [&](std::size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(16), 1000);
  EXPECT_EQ(be32(20), 600);
  // Every series' colour is drawn, and so is text (the darkest ink).
  const auto pixels = Rasterize(scene);
  // Walks four bytes per pixel and ignores the fourth. Only exact colour matches count, so pixels
  // blended with their surroundings are left out.
  const auto pixelsOf = [&](Rgb c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      n += pixels[i] == c.r && pixels[i + 1] == c.g && pixels[i + 2] == c.b;
    }
    return n;
  };
  for (std::size_t i = 0; i < 3; ++i) EXPECT_GT(pixelsOf(SeriesColour(i)), 500U) << i;
  EXPECT_GT(pixelsOf({40, 40, 40}), 1000U);
}

}  // namespace
}  // namespace kiv::charts
