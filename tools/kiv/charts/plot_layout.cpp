#include "charts/plot_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "charts/plot_axes.hpp"
#include "charts/plot_font.hpp"
#include "charts/ticks.hpp"

namespace kiv::charts {
namespace {

constexpr int kSwatch = 28;
constexpr Rgb kGridInk{225, 225, 225};
constexpr Rgb kFrameInk{120, 120, 120};
// Between the plotted area and the time labels below it, so that the lowest
// value label stays clear of them.
constexpr int kBelowPlot = 6;
// Between stacked panels: room for the lower panel's unit above its labels.
constexpr int kPanelGap = kLine + 16;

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
    const auto text = FitText(Labelled(series[i]), static_cast<int>(right - kMargin) - kSwatch - 8);
    const double entry = kSwatch + 8 + TextWidth(text);
    if (x > kMargin && x + entry > right) {
      if (y + 2 * kLine > lowest) {
        y += kLine;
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

  // The time range of all series together.
  double t0 = std::numeric_limits<double>::infinity();
  double t1 = -t0;
  for (const auto& one : series) {
    for (const auto& sample : one.samples) {
      if (std::isnan(sample.value)) continue;
      t0 = std::min(t0, sample.time);
      t1 = std::max(t1, sample.time);
    }
  }
  if (!(t1 > t0)) {
    t0 -= 30;
    t1 += 30;
  }

  // Title: the time range.
  double y = kMargin + kTextAscent;
  scene.texts.push_back({kMargin, y,
                         FitText(TimeText(t0, options.utc) + " to " + TimeText(t1, options.utc),
                                 scene.width - 2 * kMargin),
                         Anchor::Start, kInk});
  // The legend takes at most a third of the height.
  const double legendBottom =
      LayOutLegend(scene, series, y + kLine - kTextAscent + 6, scene.height / 3.0);

  // One value axis per unit: two share the plotted area (left and right),
  // more are stacked in panels of their own, each with its axis on the left.
  auto axes = AxesByUnit(series);
  const bool stacked = axes.size() > 2;
  const double top = legendBottom + kLine + 8;
  const double bottom = scene.height - kMargin - 3 * kLine - kBelowPlot;
  const auto panels = static_cast<double>(stacked ? axes.size() : 1);
  const double panelHeight = (bottom - top - (panels - 1) * kPanelGap) / panels;
  // Only the second of two axes stands on the right.
  const auto onRight = [&](std::size_t a) { return a == 1 && !stacked; };
  int leftWidth = 0;
  int rightWidth = 0;
  for (std::size_t a = 0; a < axes.size(); ++a) {
    PlaceValueTicks(axes[a], panelHeight);
    auto& width = onRight(a) ? rightWidth : leftWidth;
    width = std::max(width, axes[a].labelWidth);
  }
  Box plot;
  plot.top = top;
  plot.bottom = bottom;
  plot.left = kMargin + leftWidth + 10;
  plot.right = rightWidth > 0 ? scene.width - kMargin - rightWidth - 10
                              : scene.width - kMargin - 3 * kAdvance;
  const auto xOf = [&](double t) { return plot.left + (t - t0) / (t1 - t0) * plot.Width(); };

  // The time axis: as many ticks as have room for their labels (and, in
  // the repeated autumn hour, for the pass under the label).
  const auto timeTicks = SpacedTimeTicks(
      t0, t1, plot.Width(), kAdvance,
      [](const TimeTick& tick) { return std::max(TextWidth(tick.label), TextWidth(tick.pass)); },
      options.utc);

  Path grid{PathKind::Grid, kGridInk, 1, {}, ""};
  Path frame{PathKind::Frame, kFrameInk, 1, {}, ""};
  Path marks{PathKind::Frame, kFrameInk, 1, {}, ""};
  std::vector<Box> boxes;
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const bool right = onRight(a);
    if (!right) {
      Box box = plot;
      box.top = top + static_cast<double>(boxes.size()) * (panelHeight + kPanelGap);
      box.bottom = box.top + panelHeight;
      boxes.push_back(box);
      for (const auto& tick : timeTicks) {
        const double at = std::round(xOf(tick.time)) + 0.5;
        grid.parts.push_back({{at, box.top}, {at, box.bottom}});
      }
      const double l = std::round(box.left) + 0.5;
      const double r = std::round(box.right) + 0.5;
      const double t = std::round(box.top) + 0.5;
      const double b = std::round(box.bottom) + 0.5;
      frame.parts.push_back({{l, t}, {r, t}, {r, b}, {l, b}, {l, t}});
    }
    axes[a].box = boxes.back();
    // Two units above one panel share its width.
    const int unitWidth = axes.size() == 2 ? scene.width / 2 - kMargin : scene.width - 2 * kMargin;
    LayOutValueAxis(scene, right ? marks : grid, axes[a], right, unitWidth);
  }

  const double axisBottom = boxes.back().bottom + kBelowPlot;
  LayOutTimeLabels(scene, timeTicks, xOf, axisBottom);
  scene.texts.push_back({(plot.left + plot.right) / 2, axisBottom + 3 * kLine,
                         ClockName(t0, t1, options.utc), Anchor::Middle, kInk});
  scene.paths.push_back(std::move(grid));
  scene.paths.push_back(std::move(frame));
  scene.paths.push_back(std::move(marks));

  // The series in their order, each on its unit's axis.
  std::vector<const ValueAxis*> axisOf(series.size());
  for (const auto& axis : axes) {
    for (const std::size_t i : axis.series) axisOf[i] = &axis;
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    Path line{PathKind::Series, SeriesColour(i), 2, {}, series[i].name};
    std::vector<Point> part;
    const auto flush = [&] {
      if (!part.empty()) line.parts.push_back(Thinned(std::move(part), plot.Width()));
      part.clear();
    };
    for (const auto& sample : series[i].samples) {
      if (std::isnan(sample.value)) {
        flush();
      } else {
        part.push_back({xOf(sample.time), axisOf[i]->YOf(sample.value)});
      }
    }
    flush();
    scene.paths.push_back(std::move(line));
  }
  return scene;
}

}  // namespace kiv::charts
