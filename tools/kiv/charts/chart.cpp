/*
 * Turns a series into lines of text: a heading with figures, a braille plot, a time axis and the
 * time range. TerminalChart takes the scale from the smallest and largest value, Draw maps samples
 * to dots in a BrailleGrid, and Row encodes each line of it. TimeAxis gets the same column count
 * and the same first and last time as the plot, which keeps its marks under the dots. Samples are
 * expected in time order, and both helpers read the first and last one, so a series without values
 * returns before they run.
 */
#include "charts/chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "charts/ticks.hpp"

namespace kiv::charts {
namespace {

// At 20 columns the value labels get at most 20 / 2 - 2 = 8, which leaves 10 for the plot.
constexpr int kMinWidth = 20;

// Characters of UTF-8 text (one column each).
int Columns(const std::string& text) {
  // Counts the bytes that do not continue a character (10xxxxxx), so the two bytes of "é" make one
  // column.
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// text cut to width columns, with "…" where it was cut.
std::string Fit(const std::string& text, int width) {
  if (Columns(text) <= width) return text;
  std::string cut;
  int columns = 0;
  for (const char c : text) {
    // Stops at the first byte of the character that would take the last column, so no character is
    // split and "…" has room: "abcdefg" at width 5 gives "abcd…".
    if ((c & 0xC0) != 0x80 && ++columns > width - 1) break;
    cut += c;
  }
  return cut + "…";
}

// The pieces joined by gap, on as many lines as the width needs, each line
// cut to the width.
std::string Wrap(const std::vector<std::string>& pieces, const std::string& gap, int width) {
  std::string out;
  std::string line;
  for (const auto& piece : pieces) {
    // A piece wider than the line still gets a line of its own, which Fit then cuts.
    if (!line.empty() && Columns(line) + Columns(gap) + Columns(piece) > width) {
      out += Fit(line, width) + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : gap) + piece;
  }
  return out + Fit(line, width) + "\n";
}

// Right-aligns by columns rather than bytes; text already wider than width comes back unchanged.
std::string Pad(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(std::max(0, width - Columns(text))), ' ') + text;
}

// The dots of the plotted area, drawn into braille characters.
class BrailleGrid {
 public:
  BrailleGrid(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}
  int DotWidth() const { return columns_ * 2; }
  int DotHeight() const { return rows_ * 4; }

  void Dot(int x, int y) {
    // Points outside the grid are dropped, so Line needs no clipping of its own.
    if (x < 0 || y < 0 || x >= DotWidth() || y >= DotHeight()) return;
    // Braille dot numbers: 1 2 3 7 down the left column, 4 5 6 8 down the right.
    static constexpr std::uint8_t kBits[2][4] = {{0x01, 0x02, 0x04, 0x40},
                                                 {0x08, 0x10, 0x20, 0x80}};
    // Each character covers 2 x 4 dots, and OR keeps those already set: dot (3, 5) is column 1,
    // row 1, bit kBits[1][1] = 0x10.
    cells_[static_cast<std::size_t>(y / 4 * columns_ + x / 2)] |= kBits[x % 2][y % 4];
  }

  // Bresenham's line in integers, with both ends drawn; equal ends give one dot. From (0, 0) to
  // (4, 2) it sets (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
  void Line(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    for (int error = dx + dy;;) {
      Dot(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      // Taken once before either step, so both tests see the same error and a diagonal move can
      // change x and y together.
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }

  std::string Row(int row) const {
    std::string text;
    for (int c = 0; c < columns_; ++c) {
      // The cell's bits are the offset from U+2800, and this range always takes three UTF-8 bytes:
      // 0x01 becomes E2 A0 81.
      const unsigned code = 0x2800 + cells_[static_cast<std::size_t>(row * columns_ + c)];
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
  }

 private:
  int columns_;
  int rows_;
  std::vector<std::uint8_t> cells_;
};

void Draw(BrailleGrid& grid, const Series& series, double min, double max) {
  const double t0 = series.samples.front().time;
  const double t1 = series.samples.back().time;
  const auto x = [&](double t) {
    // A single moment has no span to divide by, so it goes in the middle.
    if (t1 <= t0) return grid.DotWidth() / 2;
    return static_cast<int>(std::lround((t - t0) / (t1 - t0) * (grid.DotWidth() - 1)));
  };
  const auto y = [&](double v) {
    // A flat series is drawn at half height, which falls in character row rows / 2, where
    // TerminalChart puts its one label.
    if (max <= min) return grid.DotHeight() / 2;
    // Dot rows count downwards, so max lands on row 0 and min on the last.
    return static_cast<int>(std::lround((max - v) / (max - min) * (grid.DotHeight() - 1)));
  };
  bool drawing = false;
  int px = 0;
  int py = 0;
  for (const auto& sample : series.samples) {
    // NaN breaks the line. The next value starts with a dot, so a value alone between two gaps
    // still shows.
    if (std::isnan(sample.value)) {
      drawing = false;
      continue;
    }
    const int cx = x(sample.time);
    const int cy = y(sample.value);
    if (drawing) {
      grid.Line(px, py, cx, cy);
    } else {
      grid.Dot(cx, cy);
    }
    px = cx;
    py = cy;
    drawing = true;
  }
}

// The axis line with a mark under each tick, and the tick labels placed
// under their marks where they do not run into each other.
std::pair<std::string, std::string> TimeAxis(const Series& series, int columns, bool utc) {
  const double t0 = series.samples.front().time;
  const double t1 = series.samples.back().time;
  // One string per column, since each line character takes several bytes and could not be replaced
  // by index in a plain string.
  std::vector<std::string> axis(static_cast<std::size_t>(columns), "─");
  std::string labels(static_cast<std::size_t>(columns), ' ');
  if (t1 > t0) {
    // Labels at least three columns apart, each under its mark where it fits.
    // A tick of the repeated autumn hour says which pass it is in
    // ("02:00+02:00").
    const auto text = [](const TimeTick& tick) { return tick.label + tick.pass; };
    const auto ticks = SpacedTimeTicks(
        t0, t1, columns - 1, 3, [&](const TimeTick& tick) { return Columns(text(tick)); }, utc);
    int free = 0;
    for (const auto& tick : ticks) {
      const int at = static_cast<int>(std::lround((tick.time - t0) / (t1 - t0) * (columns - 1)));
      // The mark is set before the label is considered, so a tick whose label is left out keeps
      // it.
      axis[static_cast<std::size_t>(at)] = "┬";
      const auto label = text(tick);
      const int size = static_cast<int>(label.size());
      // Has to come before the clamp, whose upper bound would otherwise fall below 0.
      if (size > columns) continue;
      const int begin = std::clamp(at - size / 2, 0, columns - size);
      if (begin < free) continue;
      labels.replace(static_cast<std::size_t>(begin), label.size(), label);
      // Leaves two blanks at least: a label of 5 starting at 10 makes 17 the next free column.
      free = begin + size + 2;
    }
  }
  std::string line;
  for (const auto& piece : axis) line += piece;
  // With no label placed, npos + 1 is 0 and the whole string is erased; the caller then omits the
  // line.
  labels.erase(labels.find_last_not_of(' ') + 1);
  return {line, labels};
}

}  // namespace

std::string TerminalChart(const Series& series, const ChartOptions& options) {
  const int width = std::max(options.width, kMinWidth);
  const auto values = Values(series);
  if (values.empty()) return Fit(series.name, width) + "\n(no values)\n";
  const double min = *std::min_element(values.begin(), values.end());
  const double max = *std::max_element(values.begin(), values.end());
  const auto& sep = options.decimalSeparator;
  const auto withUnit = [&](double v) {
    return ShortNumber(v, sep) + (series.unit.empty() ? "" : " " + series.unit);
  };

  const auto title = series.name + (series.unit.empty() ? "" : " (" + series.unit + ")");
  const std::vector<std::string> figures{"min " + withUnit(min), "max " + withUnit(max),
                                         "last " + withUnit(values.back())};
  const auto oneLine = fmt::format("{}   {}", title, fmt::join(figures, "  "));
  std::string out = Columns(oneLine) <= width
                        ? oneLine + "\n"
                        : Fit(title, width) + "\n" + Wrap(figures, "  ", width);

  // Two rows at least, so that the maximum and minimum each have a line for their label.
  const int rows = std::max(options.height, 2);
  const auto top = ShortNumber(max, sep);
  const auto bottom = ShortNumber(min, sep);
  // Keep at least half the width for the line.
  const int labelWidth = std::min(std::max(Columns(top), Columns(bottom)), width / 2 - 2);
  // The 2 is the blank and the axis character between label and plot.
  const int columns = width - labelWidth - 2;
  BrailleGrid grid(columns, rows);
  Draw(grid, series, min, max);
  for (int row = 0; row < rows; ++row) {
    std::string label;
    if (max > min && row == 0) label = top;
    if (max > min && row == rows - 1) label = bottom;
    if (max <= min && row == rows / 2) label = top;
    out += Pad(Fit(label, labelWidth), labelWidth) + (label.empty() ? " │" : " ┤") + grid.Row(row) +
           "\n";
  }
  const auto [axis, labels] = TimeAxis(series, columns, options.utc);
  out += std::string(static_cast<std::size_t>(labelWidth), ' ') + " └" + axis + "\n";
  if (!labels.empty())
    out += std::string(static_cast<std::size_t>(labelWidth + 2), ' ') + labels + "\n";
  const double t0 = series.samples.front().time;
  const double t1 = series.samples.back().time;
  // Broken where a narrow terminal needs it: between the two times, before
  // the clock's name and, where that is wider than a line, inside it.
  std::vector<std::string> range{TimeText(t0, options.utc),
                                 "to " + TimeText(t1, options.utc) + ","};
  const auto clock = ClockName(t0, t1, options.utc);
  if (Columns(clock) <= width) {
    range.push_back(clock);
  } else {
    // Splits the name at its spaces; the last word finds no space and ends the loop. Wrap joins
    // the words with blanks again, breaking lines between them.
    for (std::size_t at = 0, space = 0; space != std::string::npos; at = space + 1) {
      space = clock.find(' ', at);
      range.push_back(clock.substr(at, space == std::string::npos ? space : space - at));
    }
  }
  out += Wrap(range, " ", width);
  return out;
}

}  // namespace kiv::charts
