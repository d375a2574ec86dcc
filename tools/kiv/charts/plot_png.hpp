// A chart scene rasterized into a PNG file: anti-aliased lines, texts in the
// bitmap font.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/plot_scene.hpp"

namespace kiv::charts {

// The scene's pixels, 8-bit RGBA rows from the top.
std::vector<std::uint8_t> Rasterize(const Scene& scene);

// The PNG file of the scene; raises std::runtime_error when it cannot be
// encoded.
std::vector<std::uint8_t> PlotPng(const Scene& scene);

}  // namespace kiv::charts
