// A chart scene as an SVG document: one path element per path of the scene
// (class "grid", "frame", "series" or "legend"), texts in a monospace font.
#pragma once

#include <string>

#include "charts/plot_scene.hpp"

namespace kiv::charts {

std::string PlotSvg(const Scene& scene);

}  // namespace kiv::charts
