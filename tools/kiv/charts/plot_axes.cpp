/*
 * Groups series into one value axis per unit, then turns the axes and the time ticks into lines
 * and texts of a Scene. AxesByUnit comes first, and PlaceValueTicks then fills an axis' ticks and
 * label width. The caller sets the box before LayOutValueAxis, because YOf reads both ticks and
 * box.
 */
#include "charts/plot_axes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kiv::charts {

double ValueAxis::YOf(double value) const {
  // The range is that of the ticks, not low and high, and y grows downward: with ticks from 0 to
  // 10 in a box from 100 to 300, the value 2.5 lands at 300 - 0.25 * 200 = 250.
  return box.bottom - (value - ticks.low) / (ticks.high - ticks.low) * box.Height();
}

std::vector<ValueAxis> AxesByUnit(const std::vector<Series>& series) {
  std::vector<ValueAxis> axes;
  for (std::size_t i = 0; i < series.size(); ++i) {
    auto axis = std::find_if(axes.begin(), axes.end(),
                             [&](const ValueAxis& one) { return one.unit == series[i].unit; });
    if (axis == axes.end()) {
      axis = axes.insert(axes.end(), ValueAxis{});
      axis->unit = series[i].unit;
      // An inverted range, so that the first number sets both ends; it stays inverted when there
      // is none.
      axis->low = std::numeric_limits<double>::infinity();
      axis->high = -axis->low;
    }
    axis->series.push_back(i);
    for (const auto& sample : series[i].samples) {
      if (std::isnan(sample.value)) continue;
      axis->low = std::min(axis->low, sample.value);
      axis->high = std::max(axis->high, sample.value);
    }
  }
  // Series without a single value give their axis a range around zero.
  for (auto& axis : axes) {
    if (!(axis.low <= axis.high)) axis.low = axis.high = 0;
  }
  return axes;
}

void PlaceValueTicks(ValueAxis& axis, double height) {
  // About one tick per 45 pixels and at least two: a panel 400 high asks for 8.
  axis.ticks = NiceValueTicks(axis.low, axis.high, std::max(2, static_cast<int>(height / 45)));
  axis.labelWidth = 0;
  for (const double v : axis.ticks.values) {
    axis.labelWidth = std::max(axis.labelWidth, TextWidth(NumberText(v, axis.ticks.decimals)));
  }
}

void LayOutValueAxis(Scene& scene, Path& lines, const ValueAxis& axis, bool right, int unitWidth) {
  const auto& box = axis.box;
  for (const double v : axis.ticks.values) {
    // At half a pixel, a line one pixel wide fills a single row instead of blurring over two.
    const double at = std::round(axis.YOf(v)) + 0.5;
    if (right) {
      lines.parts.push_back({{box.right, at}, {box.right + 5, at}});
    } else {
      lines.parts.push_back({{box.left, at}, {box.right, at}});
    }
    scene.texts.push_back({right ? box.right + 10 : box.left - 10, at + kTextAscent / 2.0,
                           NumberText(v, axis.ticks.decimals), right ? Anchor::Start : Anchor::End,
                           kInk});
  }
  if (axis.unit.empty()) return;
  scene.texts.push_back({static_cast<double>(right ? scene.width - kMargin : kMargin), box.top - 12,
                         FitText(axis.unit, unitWidth), right ? Anchor::End : Anchor::Start, kInk});
}

void LayOutTimeLabels(Scene& scene, const std::vector<TimeTick>& ticks,
                      const std::function<double(double)>& xOf, double bottom) {
  // What each line holds already, from left to right edge.
  std::vector<std::pair<double, double>> taken[2];
  const auto place = [&](const std::string& text, double at, int line) {
    const double half = TextWidth(text) / 2.0;
    // Near an edge the label shifts inward: 60 wide in a picture of 1000, its centre stays between
    // 32 and 968.
    const double x = std::clamp(at, half + 2, scene.width - half - 2);
    const auto clear = [&](const std::pair<double, double>& other) {
      return x + half + kAdvance <= other.first || other.second + kAdvance <= x - half;
    };
    auto& row = taken[line];
    if (text.empty() || !std::all_of(row.begin(), row.end(), clear)) return;
    scene.texts.push_back({x, bottom + (line + 1) * kLine, text, Anchor::Middle, kInk});
    row.emplace_back(x - half, x + half);
  };
  const auto at = [&](const TimeTick& tick) { return std::round(xOf(tick.time)) + 0.5; };
  for (const auto& tick : ticks) {
    place(tick.label, at(tick), 0);
    // The pass first, with the date when that is due too.
    if (!tick.pass.empty()) {
      place(tick.context.empty() ? tick.pass : tick.context + " " + tick.pass, at(tick), 1);
    }
  }
  // Dates without a pass come last, so they take just the room the passes left.
  for (const auto& tick : ticks) {
    if (tick.pass.empty()) place(tick.context, at(tick), 1);
  }
}

}  // namespace kiv::charts
