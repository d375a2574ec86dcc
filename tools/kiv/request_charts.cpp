/*
 * Turns the result tables of a request into named series with units, then draws them in the
 * terminal, writes them to a plot file, or does both. CheckChartOptions is meant to run before the
 * request is sent, and ShowCharts after the answer has come. ShowCharts relies on that order,
 * since it no longer tests for an unknown file extension. The column names it matches series by
 * are the preferred names given to the attributes before the request.
 */
#include "request_charts.hpp"

#include <fmt/core.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "charts/chart.hpp"
#include "charts/plot_layout.hpp"
#include "charts/plot_png.hpp"
#include "charts/plot_svg.hpp"
#include "cli.hpp"
#include "kiv/attributes.hpp"
#include "kiv/locale.hpp"
#include "kiv/parameters.hpp"
#include "kiv/paths.hpp"
#include "output.hpp"

namespace kiv::cli {
namespace {

enum class PlotForm { Png, Svg };

// The form follows the extension alone, in any letter case: "Trend.PNG" gives Png, while "trend"
// and a file named just ".png" have no extension and give nullopt.
std::optional<PlotForm> FormOf(const std::string& file) {
  auto extension = std::filesystem::path(file).extension().string();
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return PlotForm::Png;
  if (extension == ".svg") return PlotForm::Svg;
  return std::nullopt;
}

// COLUMNS when it is a number, else the terminal's width, else 80.
int TerminalWidth() {
  if (const char* columns = std::getenv("COLUMNS")) {
    int value = 0;
    const auto* end = columns + std::strlen(columns);
    // The whole text must be a number: "120x" stops before the end. Empty or overflowing text
    // leaves value at 0, which the second test turns down.
    if (std::from_chars(columns, end, value).ptr == end && value > 0) return value;
  }
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::string UnitOf(KivAttribute& attribute) {
  const auto properties = attribute.Properties();
  const auto unit = properties ? properties->Item(std::string("Unit")) : nullptr;
  return unit ? ValueText(unit->Value()) : "";
}

// The series of every result table, named as their columns, with the unit of
// the attribute whose column it is (a table of one attribute is named after
// it).
std::vector<charts::Series> SeriesOf(const std::vector<ResultTable>& tables) {
  std::vector<charts::Series> all;
  for (const auto& table : tables) {
    if (!table.data) continue;
    auto found = charts::SeriesOfTable(*table.data);
    if (found.empty()) fmt::print(stderr, "kiv: {}: no time series to draw\n", table.name);
    for (auto& series : found) {
      for (const auto& attribute : table.sources) {
        const bool only = table.sources.size() == 1;
        // A table of one attribute needs no name match, and its series takes the preferred name.
        // In a shared table a series that matches no attribute keeps its name and has no unit.
        if (only || attribute->PreferredName() == series.name) {
          if (only) series.name = attribute->PreferredName();
          series.unit = UnitOf(*attribute);
          break;
        }
      }
      all.push_back(std::move(series));
    }
  }
  return all;
}

void WriteFile(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a full disk may show only here; the stream is tested
  // again afterwards.
  if (out) out.close();
  if (!out) {
    // Read before the removal below, which can change errno.
    const auto reason = std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    throw Failure(fmt::format("cannot write '{}' ({})", file, reason));
  }
}

}  // namespace

void AddChartOptions(CLI::App& sub, ChartRequest& options) {
  sub.add_flag("--chart", options.chart,
               "Draw each series in the terminal instead of printing the tables");
  sub.add_option("--plot", options.plotFile,
                 "Write a trend chart of the series to FILE.png or FILE.svg instead of printing "
                 "the tables");
}

void CheckChartOptions(const ChartRequest& options) {
  if (!options.plotFile.empty() && !FormOf(options.plotFile)) {
    throw Failure(fmt::format("--plot: '{}' is neither a PNG nor an SVG file; use FILE.png or "
                              "FILE.svg",
                              options.plotFile),
                  kExitUsage);
  }
}

void ShowCharts(const std::vector<ResultTable>& tables, const ChartRequest& options, bool utc) {
  const auto series = SeriesOf(tables);
  if (series.empty()) throw Failure("nothing to draw: the answer holds no time series");
  if (options.chart) {
    charts::ChartOptions chart;
    chart.width = TerminalWidth();
    chart.utc = utc;
    chart.decimalSeparator = DecimalSeparator();
    for (std::size_t i = 0; i < series.size(); ++i) {
      // A blank line separates the charts, with none before the first.
      fmt::print("{}{}", i > 0 ? "\n" : "", charts::TerminalChart(series[i], chart));
    }
  }
  if (!options.plotFile.empty()) {
    charts::PlotOptions plot;
    plot.utc = utc;
    const auto scene = charts::LayOutPlot(series, plot);
    std::string bytes;
    // Whatever is not PNG is written as SVG, which holds because CheckChartOptions has let only
    // these two through.
    if (FormOf(options.plotFile) == PlotForm::Png) {
      const auto png = charts::PlotPng(scene);
      bytes.assign(png.begin(), png.end());
    } else {
      bytes = charts::PlotSvg(scene);
    }
    WriteFile(options.plotFile, bytes);
    fmt::print("wrote {} series to {}\n", series.size(), options.plotFile);
  }
}

}  // namespace kiv::cli
