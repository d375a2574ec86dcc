#include "model/icons/dib_image.hpp"

#include <vector>

namespace kiv::detail {

namespace {

constexpr std::uint32_t kUncompressed = 0;

// Bytes of one row of bits pixels of bitsPerPixel each, padded to 32 bits.
std::uint64_t Stride(std::uint64_t pixels, std::uint64_t bitsPerPixel) {
  return (pixels * bitsPerPixel + 31) / 32 * 4;
}

// The colour table's length: the header's colours used, else every colour
// the depth can name.
std::uint64_t ColourCount(const DibHeader& header) {
  if (header.coloursUsed != 0) return header.coloursUsed;
  switch (header.bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// The colour index of pixel x in a row of bitCount bits per pixel, leftmost
// pixel in the highest bits.
std::uint32_t IndexAt(ByteView row, std::size_t x, std::uint16_t bitCount) {
  const std::size_t bit = x * bitCount;
  const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
}

}  // namespace

std::optional<DibHeader> ReadDibHeader(ByteView image) {
  if (!Fits(image, 0, kDibHeaderSize)) return std::nullopt;
  DibHeader header;
  header.width = static_cast<std::int32_t>(Le32(image, 4));
  header.height = static_cast<std::int32_t>(Le32(image, 8));
  header.planes = Le16(image, 12);
  header.bitCount = Le16(image, 14);
  header.compression = Le32(image, 16);
  header.coloursUsed = Le32(image, 32);
  return header;
}

PicturePtr DecodeDib(ByteView image, const DibHeader& header, std::int32_t width,
                     std::int32_t height) {
  const std::uint16_t bits = header.bitCount;
  if (bits != 1 && bits != 4 && bits != 8) return nullptr;
  if (header.planes != 1 || header.compression != kUncompressed) return nullptr;
  if (width < 1 || height < 1 || header.width != width || header.height / 2 != height) {
    return nullptr;
  }
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  const std::uint64_t colours = ColourCount(header);
  const std::uint64_t colourRows = kDibHeaderSize + 4 * colours;
  const std::uint64_t colourStride = Stride(w, bits);
  const std::uint64_t maskRows = colourRows + h * colourStride;
  const std::uint64_t maskStride = Stride(w, 1);
  if (!Fits(image, 0, maskRows + h * maskStride)) return nullptr;

  try {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
    auto out = rgba.begin();
    for (std::uint64_t y = 0; y < h; ++y) {
      const std::uint64_t stored = h - 1 - y;
      const ByteView row = image.subspan(colourRows + stored * colourStride, colourStride);
      const ByteView mask = image.subspan(maskRows + stored * maskStride, maskStride);
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t index = IndexAt(row, x, bits);
        if (index < colours) {
          const std::size_t entry = kDibHeaderSize + 4 * std::size_t{index};
          *out++ = image[entry + 2];
          *out++ = image[entry + 1];
          *out++ = image[entry];
        } else {
          out += 3;
        }
        *out++ = (mask[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
      }
    }
    return Picture::Create(width, height, std::move(rgba));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kiv::detail
