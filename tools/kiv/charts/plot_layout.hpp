// Lays series out as a trend chart: a title with the time range, a legend,
// the value axis (1-2-5 steps, with the units), the time axis (whole minutes,
// hours, days ... of local time or UTC) and one line per series in its own
// colour.
#pragma once

#include <vector>

#include "charts/plot_scene.hpp"
#include "charts/series.hpp"

namespace kiv::charts {

struct PlotOptions {
  int width = 1000;
  int height = 600;
  bool utc = false;
};

// The colour of the series at index (ten distinct colours, then again).
Rgb SeriesColour(std::size_t index);

// series must hold at least one value.
Scene LayOutPlot(const std::vector<Series>& series, const PlotOptions& options);

}  // namespace kiv::charts
