/*
 * Turns a Scene into RGBA pixels and those into a PNG. Rasterize fills a Canvas with the
 * background, strokes the paths in their order and prints the texts last, so that they lie on top.
 * Lines and texts both reach the pixels through Blend; Stroke first gathers the pen's cover in a
 * second buffer.
 */
#include "charts/plot_png.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "charts/plot_font.hpp"
#include "model/access/png_writer.hpp"

namespace kiv::charts {
namespace {

class Canvas {
 public:
  Canvas(int width, int height, Rgb background)
      : width_(width),
        height_(height),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4),
        coverage_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0F) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
      pixels_[i] = background.r;
      pixels_[i + 1] = background.g;
      pixels_[i + 2] = background.b;
      // Blend leaves this byte alone, so the picture stays opaque.
      pixels_[i + 3] = 255;
    }
  }

  // Every part of the path with a round pen of the width: each pixel takes
  // the colour by the share of it the pen covers (the most any segment
  // covers, so that joints do not darken).
  void Stroke(const Path& path) {
    const double half = path.width / 2;
    // Bounds of the pixels touched, empty at first, so that a path without points blends nothing.
    int left = width_;
    int top = height_;
    int right = -1;
    int bottom = -1;
    for (const auto& part : path.parts) {
      for (std::size_t i = 0; i < part.size(); ++i) {
        const auto& a = part[i];
        // The last point pairs with itself, which makes a part of one point a round dot.
        const auto& b = part[i + 1 < part.size() ? i + 1 : i];
        // The pen's soft edge ends at half + 0.5 from the segment; the box around it reaches a
        // little further and is clipped to the canvas, which keeps the indexes below in range.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - half - 1)));
        const int x1 =
            std::min(width_ - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + half + 1)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - half - 1)));
        const int y1 =
            std::min(height_ - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + half + 1)));
        for (int y = y0; y <= y1; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const double d = Distance(x + 0.5, y + 0.5, a, b);
            // A pen 2 wide covers a pixel fully up to 0.5 from the segment, a quarter at 1.25 and
            // not at all from 1.5.
            const auto cover = static_cast<float>(std::clamp(half + 0.5 - d, 0.0, 1.0));
            auto& c = coverage_[static_cast<std::size_t>(y * width_ + x)];
            c = std::max(c, cover);
          }
        }
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
      }
    }
    // Blending waits until every segment is in, so each pixel is coloured once per path; zeroing
    // the cover readies the buffer for the next path.
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        auto& c = coverage_[static_cast<std::size_t>(y * width_ + x)];
        if (c > 0) Blend(x, y, path.color, c);
        c = 0;
      }
    }
  }

  void Print(const Text& text) {
    const int width = TextWidth(text.text);
    double x = text.x;
    if (text.anchor == Anchor::Middle) x -= width / 2.0;
    if (text.anchor == Anchor::End) x -= width;
    const int left = static_cast<int>(std::lround(x));
    // text.y is the baseline: the seven upper glyph rows, drawn 14 pixels high, end there and the
    // eighth hangs below.
    const int top = static_cast<int>(std::lround(text.y)) - kTextAscent;
    int at = left;
    for (const char32_t character : Characters(text.text)) {
      const auto& glyph = GlyphOf(character);
      for (int row = 0; row < kGlyphRows; ++row) {
        for (int column = 0; column < kGlyphColumns; ++column) {
          if ((glyph[static_cast<std::size_t>(row)] & (0x10 >> column)) == 0) continue;
          for (int dy = 0; dy < kFontScale; ++dy) {
            for (int dx = 0; dx < kFontScale; ++dx) {
              Blend(at + column * kFontScale + dx, top + row * kFontScale + dy, text.color, 1);
            }
          }
        }
      }
      at += kAdvance;
    }
  }

  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

 private:
  static double Distance(double px, double py, const Point& a, const Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    // Where along the segment the nearest point lies, held between the ends, which rounds the
    // pen's caps: from (0,0) to (10,0), the point (13,4) gives t = 1 and a distance of 5. A
    // segment of no length counts as its point a.
    const double t =
        length > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length, 0.0, 1.0) : 0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
  }

  void Blend(int x, int y, Rgb colour, float share) {
    // Print does not clip, so text that leaves the picture is cut here.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    auto* p = &pixels_[static_cast<std::size_t>(y * width_ + x) * 4];
    const auto mix = [share](std::uint8_t from, std::uint8_t to) {
      // From 255 towards 31 at a share of 0.25 gives 199.
      return static_cast<std::uint8_t>(std::lround(from + (to - from) * share));
    };
    p[0] = mix(p[0], colour.r);
    p[1] = mix(p[1], colour.g);
    p[2] = mix(p[2], colour.b);
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
  std::vector<float> coverage_;
};

}  // namespace

std::vector<std::uint8_t> Rasterize(const Scene& scene) {
  Canvas canvas(scene.width, scene.height, scene.background);
  for (const auto& path : scene.paths) canvas.Stroke(path);
  for (const auto& text : scene.texts) canvas.Print(text);
  return canvas.Pixels();
}

std::vector<std::uint8_t> PlotPng(const Scene& scene) {
  const auto pixels = Rasterize(scene);
  auto png = kiv::detail::EncodeRgbaPng(static_cast<std::uint32_t>(scene.width),
                                        static_cast<std::uint32_t>(scene.height), pixels.data());
  if (!png) throw std::runtime_error("the chart could not be encoded as PNG");
  return std::move(*png);
}

}  // namespace kiv::charts
