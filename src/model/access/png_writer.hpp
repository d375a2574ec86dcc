// PNG encoding of RGBA pixels through libpng.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::detail {

// The PNG file of width x height 8-bit RGBA pixels (rows from the top, 4
// bytes a pixel, not premultiplied); nullopt when libpng refuses or runs out
// of memory. Never raises.
std::optional<std::vector<std::uint8_t>> EncodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                                       const std::uint8_t* rgba);

}  // namespace kiv::detail
