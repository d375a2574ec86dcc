// The axes of a trend chart: a value axis per unit, beside its panel of the
// plotted area, and the labels of the time axis below the lowest panel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "charts/plot_font.hpp"
#include "charts/plot_scene.hpp"
#include "charts/series.hpp"
#include "charts/ticks.hpp"

namespace kiv::charts {

inline constexpr int kMargin = 16;
inline constexpr int kLine = kTextAscent + 8;
inline constexpr Rgb kInk{40, 40, 40};

// A rectangle of the picture, in pixels from the top left.
struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
};

// One value axis: the series of one unit, the range of their values, its
// ticks and the panel it stands beside.
struct ValueAxis {
  std::string unit;
  // Indexes into the series drawn.
  std::vector<std::size_t> series;
  double low = 0;
  double high = 0;
  ValueTicks ticks;
  int labelWidth = 0;
  Box box;
  // The height in the panel of a value.
  double YOf(double value) const;
};

// An axis per unit, in the order the units first come (series without a
// unit share one), with the range of its series' values.
std::vector<ValueAxis> AxesByUnit(const std::vector<Series>& series);

// The axis' ticks for a panel of that height, and the width of their
// labels.
void PlaceValueTicks(ValueAxis& axis, double height);

// The axis' labels beside its box (on the left or the right), its unit
// above them, cut to unitWidth, and a line per tick: across the box on the
// left, a mark on the frame on the right.
void LayOutValueAxis(Scene& scene, Path& lines, const ValueAxis& axis, bool right, int unitWidth);

// The time labels centred under their ticks (at xOf(time)) below bottom,
// kept inside the picture and left out where they would run into another;
// on the line below them the pass of a tick in the repeated autumn hour
// ("+02:00") and, where there is room, the dates.
void LayOutTimeLabels(Scene& scene, const std::vector<TimeTick>& ticks,
                      const std::function<double(double)>& xOf, double bottom);

}  // namespace kiv::charts
