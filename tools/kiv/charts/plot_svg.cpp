#include "charts/plot_svg.hpp"

#include <fmt/format.h>

#include "charts/plot_font.hpp"

namespace kiv::charts {
namespace {

// Text from the portal (series names, units) as XML character data; control
// characters, which XML cannot hold, are left out.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string Colour(const Rgb& c) {
  return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
}

const char* ClassOf(PathKind kind) {
  switch (kind) {
    case PathKind::Grid:
      return "grid";
    case PathKind::Frame:
      return "frame";
    case PathKind::Series:
      return "series";
    case PathKind::Legend:
      return "legend";
  }
  return "grid";
}

std::string PathData(const Path& path) {
  std::string d;
  for (const auto& part : path.parts) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      d += fmt::format("{}{:.1f} {:.1f}", i == 0 ? (d.empty() ? "M" : " M") : " L", part[i].x,
                       part[i].y);
    }
    // A lone point shows as a dot of the pen.
    if (part.size() == 1) d += " l0 0";
  }
  return d;
}

}  // namespace

std::string PlotSvg(const Scene& scene) {
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\">\n"
      "<rect width=\"{0}\" height=\"{1}\" fill=\"{2}\"/>\n",
      scene.width, scene.height, Colour(scene.background));
  for (const auto& path : scene.paths) {
    if (path.parts.empty()) continue;
    out += fmt::format(
        "<path class=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\" "
        "stroke-linejoin=\"round\" stroke-linecap=\"round\" d=\"{}\">",
        ClassOf(path.kind), Colour(path.color), path.width, PathData(path));
    if (!path.name.empty()) out += "<title>" + Escaped(path.name) + "</title>";
    out += "</path>\n";
  }
  // A monospace font no wider than the bitmap font the layout measured with
  // (monospace fonts advance 0.6 em a character, a few a little more).
  out += fmt::format("<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"{}\">\n",
                     kAdvance * 100 / 62);
  for (const auto& text : scene.texts) {
    const char* anchor = text.anchor == Anchor::Start    ? "start"
                         : text.anchor == Anchor::Middle ? "middle"
                                                         : "end";
    out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\" fill=\"{}\">{}</text>\n",
                       text.x, text.y, anchor, Colour(text.color), Escaped(text.text));
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace kiv::charts
