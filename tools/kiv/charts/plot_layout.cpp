/*
 * Turns series into pixel coordinates with y growing downwards, so that the renderers need no
 * knowledge of times or values. The steps depend on each other: the legend's height fixes the top
 * of the plot, the plot's height the number of value ticks, the widest tick label the left edge,
 * and the remaining width the number of time ticks. Paths are added as legend, grid, frame and
 * series, which puts the data lines on top of the grid.
 */
#include "charts/plot_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "charts/plot_font.hpp"
#include "charts/ticks.hpp"

namespace kiv::charts {
namespace {

constexpr int kMargin = 16;
// Distance between baselines: 14 pixels of text and 8 of space, so 22.
constexpr int kLine = kTextAscent + 8;
constexpr int kSwatch = 28;
constexpr Rgb kInk{40, 40, 40};
constexpr Rgb kGridInk{225, 225, 225};
constexpr Rgb kFrameInk{120, 120, 120};

struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
};

// text cut with "..." to at most width pixels, between characters.
std::string Fit(const std::string& text, int width) {
  if (TextWidth(text) <= width) return text;
  // Three characters are set aside for the dots. At 12 pixels a character, a width of 120 has room
  // for 10, so 7 of the text are kept.
  const auto room = static_cast<std::size_t>(std::max(0, width / kAdvance - 3));
  std::size_t characters = 0;
  std::size_t cut = 0;
  for (; cut < text.size(); ++cut) {
    // Only bytes that start a character are counted, and the loop stops on the one after the last
    // kept, so a multi-byte character stays whole.
    if ((text[cut] & 0xC0) != 0x80 && characters++ == room) break;
  }
  return text.substr(0, cut) + "...";
}

std::string Labelled(const Series& series) {
  return series.unit.empty() ? series.name : series.name + " (" + series.unit + ")";
}

// The legend's entries left to right, wrapped into rows below top; where the
// next row but one would pass lowest, the next says "and N more" instead.
// Returns the bottom of the last row.
double LayOutLegend(Scene& scene, const std::vector<Series>& series, double top, double lowest) {
  const double right = scene.width - kMargin;
  double x = kMargin;
  double y = top + kTextAscent;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Cut so that swatch and text together fit a row of their own. In a picture 1000 wide the text
    // gets 968 - 28 - 8 = 932 pixels.
    const auto text = Fit(Labelled(series[i]), static_cast<int>(right - kMargin) - kSwatch - 8);
    const double entry = kSwatch + 8 + TextWidth(text);
    // The first entry of a row is never wrapped, as a new row would give it no more room.
    if (x > kMargin && x + entry > right) {
      // Looks two rows ahead so that the note still has a row. At height 600 the limit is 200:
      // after baseline 146 comes an ordinary row at 168, and after 168 the note at 190.
      if (y + 2 * kLine > lowest) {
        y += kLine;
        // The entry at i has not been drawn yet, so it is part of the count.
        scene.texts.push_back({kMargin, y, "and " + std::to_string(series.size() - i) + " more",
                               Anchor::Start, kInk});
        break;
      }
      x = kMargin;
      y += kLine;
    }
    const double middle = y - kTextAscent / 2.0;
    scene.paths.push_back({PathKind::Legend,
                           SeriesColour(i),
                           3,
                           {{{x, middle}, {x + kSwatch, middle}}},
                           series[i].name});
    scene.texts.push_back({x + kSwatch + 8, y, text, Anchor::Start, kInk});
    x += entry + 3 * kAdvance;
  }
  return y + (kLine - kTextAscent);
}

// A line's points, thinned to first, lowest, highest and last per pixel
// column when there are many more points than columns.
std::vector<Point> Thinned(std::vector<Point> points, double columns) {
  // Up to four points are kept per column, so thinning pays only above four times the columns.
  if (points.size() <= static_cast<std::size_t>(4 * columns)) return points;
  std::vector<Point> out;
  for (std::size_t i = 0; i < points.size();) {
    const double column = std::floor(points[i].x);
    std::size_t end = i;
    std::size_t low = i;
    std::size_t high = i;
    // Takes the run of neighbouring points in one pixel column, which relies on the points being
    // in x order. As y grows downwards, the lowest point has the largest y.
    while (end < points.size() && std::floor(points[end].x) == column) {
      if (points[end].y > points[low].y) low = end;
      if (points[end].y < points[high].y) high = end;
      ++end;
    }
    // The indices are in ascending order, so the line keeps its direction in time and comparing
    // neighbours is enough to drop duplicates. A run 10 to 14 with its highest point at 10 and
    // lowest at 12 gives 10, 10, 12, 14 and keeps three points.
    std::array<std::size_t, 4> keep{i, std::min(low, high), std::max(low, high), end - 1};
    for (std::size_t k = 0; k < keep.size(); ++k) {
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(points[keep[k]]);
    }
    i = end;
  }
  return out;
}

}  // namespace

Rgb SeriesColour(std::size_t index) {
  static constexpr std::array<Rgb, 10> kColours{{{31, 119, 180},
                                                 {214, 39, 40},
                                                 {44, 160, 44},
                                                 {255, 127, 14},
                                                 {148, 103, 189},
                                                 {140, 86, 75},
                                                 {227, 119, 194},
                                                 {23, 190, 207},
                                                 {127, 127, 127},
                                                 {188, 189, 34}}};
  return kColours[index % kColours.size()];
}

Scene LayOutPlot(const std::vector<Series>& series, const PlotOptions& options) {
  Scene scene;
  scene.width = options.width;
  scene.height = options.height;

  // The ranges of all series together.
  double t0 = std::numeric_limits<double>::infinity();
  // The ranges start inverted, so the first value sets both ends.
  double t1 = -t0;
  double v0 = t0;
  double v1 = -t0;
  std::vector<std::string> units;
  for (const auto& one : series) {
    for (const auto& sample : one.samples) {
      // Gaps are skipped here, so a time without a value does not widen the axis.
      if (std::isnan(sample.value)) continue;
      t0 = std::min(t0, sample.time);
      t1 = std::max(t1, sample.time);
      v0 = std::min(v0, sample.value);
      v1 = std::max(v1, sample.value);
    }
    if (!one.unit.empty() && std::find(units.begin(), units.end(), one.unit) == units.end()) {
      units.push_back(one.unit);
    }
  }
  // All values at one instant would make xOf divide by zero, so the range becomes a minute around
  // it.
  if (!(t1 > t0)) {
    t0 -= 30;
    t1 += 30;
  }

  // Title: the time range.
  double y = kMargin + kTextAscent;
  scene.texts.push_back({kMargin, y,
                         Fit(TimeText(t0, options.utc) + " to " + TimeText(t1, options.utc),
                             scene.width - 2 * kMargin),
                         Anchor::Start, kInk});
  // The legend takes at most a third of the height.
  const double legendBottom =
      LayOutLegend(scene, series, y + kLine - kTextAscent + 6, scene.height / 3.0);

  // The value axis' ticks, labels and units, over the plotted area.
  Box plot;
  plot.top = legendBottom + kLine + 8;
  // Leaves three lines below the plot, for tick labels, their contexts and the clock name. At
  // height 600 the bottom is at 600 - 16 - 66 = 518.
  plot.bottom = scene.height - kMargin - 3 * kLine;
  const auto ticks = NiceValueTicks(v0, v1, std::max(2, static_cast<int>(plot.Height() / 45)));
  int labelWidth = 0;
  for (const double v : ticks.values) {
    labelWidth = std::max(labelWidth, TextWidth(NumberText(v, ticks.decimals)));
  }
  plot.left = kMargin + labelWidth + 10;
  plot.right = scene.width - kMargin - 3 * kAdvance;
  if (!units.empty()) {
    std::string text;
    for (const auto& unit : units) text += (text.empty() ? "" : ", ") + unit;
    scene.texts.push_back(
        {kMargin, plot.top - 10, Fit(text, scene.width - 2 * kMargin), Anchor::Start, kInk});
  }
  // Both mappings read the plot by reference and may be used only once its four edges are set.
  // Values scale to the range of the ticks, not to that of the data.
  const auto xOf = [&](double t) { return plot.left + (t - t0) / (t1 - t0) * plot.Width(); };
  const auto yOf = [&](double v) {
    return plot.bottom - (v - ticks.low) / (ticks.high - ticks.low) * plot.Height();
  };

  Path grid{PathKind::Grid, kGridInk, 1, {}, ""};
  for (const double v : ticks.values) {
    // The half pixel puts a line of width 1 on the centre of a pixel row, so it fills that row
    // fully instead of greying two.
    const double at = std::round(yOf(v)) + 0.5;
    grid.parts.push_back({{plot.left, at}, {plot.right, at}});
    scene.texts.push_back(
        {plot.left - 10, at + kTextAscent / 2.0, NumberText(v, ticks.decimals), Anchor::End, kInk});
  }

  // The time axis: ticks as far apart as about seven characters.
  const auto timeTicks =
      TimeTicks(t0, t1, std::max(1, static_cast<int>(plot.Width() / (7 * kAdvance))), options.utc);
  // Labels centred under their tick, kept inside the picture and left out
  // where they would run into the one before.
  double labelsFree = 0;
  // Labels and contexts stand on separate lines, so each line tracks its own free space.
  double contextsFree = 0;
  const auto place = [&](const std::string& text, double at, double y, double& free) {
    const double half = TextWidth(text) / 2.0;
    const double x = std::clamp(at, half + 2, scene.width - half - 2);
    // An empty text takes up no space, so it does not push out a later one.
    if (text.empty() || x - half < free) return;
    scene.texts.push_back({x, y, text, Anchor::Middle, kInk});
    free = x + half + kAdvance;
  };
  for (const auto& tick : timeTicks) {
    const double at = std::round(xOf(tick.time)) + 0.5;
    grid.parts.push_back({{at, plot.top}, {at, plot.bottom}});
    place(tick.label, at, plot.bottom + kLine, labelsFree);
    place(tick.context, at, plot.bottom + 2 * kLine, contextsFree);
  }
  scene.texts.push_back({(plot.left + plot.right) / 2, plot.bottom + 3 * kLine,
                         ClockName(t0, t1, options.utc), Anchor::Middle, kInk});
  // Added only now because both axes contribute lines to it, and before the frame and series so
  // that it lies beneath them.
  scene.paths.push_back(std::move(grid));

  const double l = std::round(plot.left) + 0.5;
  const double r = std::round(plot.right) + 0.5;
  const double t = std::round(plot.top) + 0.5;
  const double b = std::round(plot.bottom) + 0.5;
  scene.paths.push_back(
      {PathKind::Frame, kFrameInk, 1, {{{l, t}, {r, t}, {r, b}, {l, b}, {l, t}}}, ""});

  for (std::size_t i = 0; i < series.size(); ++i) {
    // The same index as in the legend gives the line its legend colour, also for series the legend
    // had no room for.
    Path line{PathKind::Series, SeriesColour(i), 2, {}, series[i].name};
    std::vector<Point> part;
    // Ends the current polyline at a gap. Each part is thinned by itself, so points on either side
    // of a gap are never merged, and clear makes the moved-from vector usable again.
    const auto flush = [&] {
      if (!part.empty()) line.parts.push_back(Thinned(std::move(part), plot.Width()));
      part.clear();
    };
    for (const auto& sample : series[i].samples) {
      if (std::isnan(sample.value)) {
        flush();
      } else {
        part.push_back({xOf(sample.time), yOf(sample.value)});
      }
    }
    flush();
    scene.paths.push_back(std::move(line));
  }
  return scene;
}

}  // namespace kiv::charts
