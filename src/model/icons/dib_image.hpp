// One image of an icon file: a 40-byte bitmap information header, a colour
// table, the colour rows and the one-bit mask rows, both bottom row first
// and padded to whole 32-bit words.
#pragma once

#include <cstdint>
#include <optional>

#include "kiv/picture.hpp"
#include "model/icons/little_endian.hpp"

namespace kiv::detail {

struct DibHeader {
  std::int32_t width = 0;
  // Colour rows and mask rows together: twice the image's height.
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
};

inline constexpr std::size_t kDibHeaderSize = 40;

// The header at the start of image; nullopt when image is shorter than it.
std::optional<DibHeader> ReadDibHeader(ByteView image);

// The picture of a width x height image whose data (header included) are
// image: colours from the colour table (an index past the table gives
// black), alpha 0 where the mask bit is set and 255 elsewhere. Uncompressed
// colour rows of 1, 4 or 8 bits per pixel in one plane are decoded, and
// only when the header's width and half its height match width and height.
// Everything else, and data shorter than the layout needs, gives none.
// Never raises.
PicturePtr DecodeDib(ByteView image, const DibHeader& header, std::int32_t width,
                     std::int32_t height);

}  // namespace kiv::detail
