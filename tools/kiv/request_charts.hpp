// kiv request --chart and --plot FILE: the answer's time series drawn in the
// terminal or written as a PNG or SVG trend chart instead of the tables.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "exchange.hpp"

namespace kiv::cli {

struct ChartRequest {
  bool chart = false;
  std::string plotFile;
  bool Wanted() const { return chart || !plotFile.empty(); }
};

void AddChartOptions(CLI::App& sub, ChartRequest& options);

// Refuses a --plot file that is neither .png nor .svg (wrong usage), before
// anything is asked.
void CheckChartOptions(const ChartRequest& options);

// Draws the series of the result tables: one chart per series on standard
// output, the plot file with all of them. A result without time series is
// named on standard error; an answer without any is a failure. Times in UTC
// when utc.
void ShowCharts(const std::vector<ResultTable>& tables, const ChartRequest& options, bool utc);

}  // namespace kiv::cli
