// A series drawn in the terminal with Unicode braille characters (2 x 4 dots
// a character): a title with the name and unit, the minimum, maximum and last
// value, the line between the minimum and maximum on the left and the times
// below it.
#pragma once

#include <string>

#include "charts/series.hpp"

namespace kiv::charts {

struct ChartOptions {
  // Columns every line fits in (at least 20 are used).
  int width = 80;
  // Lines of the plotted area.
  int height = 8;
  bool utc = false;
  std::string decimalSeparator = ".";
};

// The chart as lines of text, each ending in '\n'.
std::string TerminalChart(const Series& series, const ChartOptions& options);

}  // namespace kiv::charts
