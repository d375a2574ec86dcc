// Icon files made in code for the decoder tests and the fuzz corpus: images
// of any size and depth with a known palette, pixel pattern and mask, and
// ways to break each part of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kiv/picture.hpp"
#include "kiv/variant.hpp"

namespace kiv::testing {

inline void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Colour i of the test palette: every index has its own colour.
inline Picture::Rgba PaletteColour(int i) {
  return {static_cast<std::uint8_t>(i * 8 + 1), static_cast<std::uint8_t>(255 - i * 16),
          static_cast<std::uint8_t>(i * 16), 255};
}

struct IconImage {
  int width = 16;
  int height = 16;
  std::uint16_t bitCount = 4;
  std::uint16_t planes = 1;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  // Colour-table entries written; -1: every colour the depth can name.
  int paletteEntries = -1;
  // Colour index and transparency of pixel x, y (0,0 top left).
  std::function<int(int, int)> index = [](int x, int y) { return (x + 3 * y) % 16; };
  std::function<bool(int, int)> transparent = [](int x, int y) { return x == y || x < 2; };
  std::optional<std::int32_t> headerWidth, headerHeight;  // default width, 2 * height
  // Bytes dropped from the end of the image data.
  std::size_t cut = 0;
  // The image data as given instead of a bitmap (e.g. a PNG stream).
  std::optional<Bytes> raw;
};

inline std::uint32_t RowStride(int pixels, int bits) {
  return static_cast<std::uint32_t>((pixels * bits + 31) / 32 * 4);
}

inline Bytes ImageData(const IconImage& image) {
  if (image.raw) return *image.raw;
  Bytes out;
  const int w = image.width, h = image.height;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(image.headerWidth.value_or(w)));
  Put32(out, static_cast<std::uint32_t>(image.headerHeight.value_or(2 * h)));
  Put16(out, image.planes);
  Put16(out, image.bitCount);
  Put32(out, image.compression);
  for (int i = 0; i < 3; ++i) Put32(out, 0);
  Put32(out, image.coloursUsed);
  Put32(out, 0);
  const int entries = image.paletteEntries >= 0 ? image.paletteEntries : 1 << image.bitCount;
  for (int i = 0; i < entries; ++i) {
    const auto c = PaletteColour(i);
    out.insert(out.end(), {c.blue, c.green, c.red, 0});
  }
  const std::uint32_t stride = RowStride(w, image.bitCount);
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const int bit = x * image.bitCount;
      const int shift = 8 - image.bitCount - bit % 8;
      row[static_cast<std::size_t>(bit / 8)] |=
          static_cast<std::uint8_t>((image.index(x, y) & ((1 << image.bitCount) - 1)) << shift);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(RowStride(w, 1), 0);
    for (int x = 0; x < w; ++x) {
      if (image.transparent(x, y)) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  out.resize(out.size() - std::min(image.cut, out.size()));
  return out;
}

struct IconFileOptions {
  std::uint16_t reserved = 0;
  std::uint16_t type = 1;
  std::optional<std::uint16_t> count;  // default: the number of images
  // Added to every declared image offset (the decoder ignores them).
  std::uint32_t offsetShift = 0;
  // Added to every declared image length.
  std::uint32_t lengthExtra = 0;
};

inline Bytes IconFile(const std::vector<IconImage>& images, IconFileOptions options = {}) {
  std::vector<Bytes> data;
  for (const auto& image : images) data.push_back(ImageData(image));
  Bytes out;
  Put16(out, options.reserved);
  Put16(out, options.type);
  Put16(out, options.count.value_or(static_cast<std::uint16_t>(images.size())));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(images[i].width));
    out.push_back(static_cast<std::uint8_t>(images[i].height));
    out.push_back(16);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, images[i].bitCount);
    Put32(out, static_cast<std::uint32_t>(data[i].size()) + options.lengthExtra);
    Put32(out, offset + options.offsetShift);
    offset += static_cast<std::uint32_t>(data[i].size());
  }
  for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

// The pixel the decoder should give for x, y of image.
inline Picture::Rgba Expected(const IconImage& image, int x, int y) {
  const int entries = image.coloursUsed ? static_cast<int>(image.coloursUsed) : 1 << image.bitCount;
  const int index = image.index(x, y) & ((1 << image.bitCount) - 1);
  Picture::Rgba c = index < entries ? PaletteColour(index) : Picture::Rgba{0, 0, 0, 255};
  c.alpha = image.transparent(x, y) ? 0 : 255;
  return c;
}

}  // namespace kiv::testing
