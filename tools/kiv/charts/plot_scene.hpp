// A trend chart as lines and texts in pixel coordinates, drawn the same way
// into a PNG (plot_png) and an SVG (plot_svg).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::charts {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

// What a path draws: the grid, the frame of the plotted area, a series' line
// or a series' sample in the legend.
enum class PathKind { Grid, Frame, Series, Legend };

struct Path {
  PathKind kind = PathKind::Grid;
  Rgb color;
  double width = 1;
  // Polylines drawn with one pen (a series' line has a gap between parts).
  std::vector<std::vector<Point>> parts;
  // The series drawn (Series and Legend).
  std::string name;
};

enum class Anchor { Start, Middle, End };

struct Text {
  // The start, middle or end of the text's baseline.
  double x = 0;
  double y = 0;
  std::string text;
  Anchor anchor = Anchor::Start;
  Rgb color;
};

struct Scene {
  int width = 0;
  int height = 0;
  Rgb background{255, 255, 255};
  // Drawn in this order, then the texts.
  std::vector<Path> paths;
  std::vector<Text> texts;
};

}  // namespace kiv::charts
