/*
 * Draws simple two-tone icons and packs them as ICO files held in memory. MakeIconImages calls
 * MakeIconFile once per colour; that calls Image for 16 and 32 pixels, and Image asks Coverage
 * about each pixel, once for the colour rows and once for the mask. Both passes share the one
 * geometry function, so the outline and the transparent area cannot drift apart. Numbers go out
 * through Put16 and Put32, low byte first as the format requires.
 */
#include "icon_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kiv::portal {
namespace {

// The standard 16-colour palette as B, G, R.
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// 0 outside, 1 outline, 2 inside.
int Coverage(IconShape shape, int x, int y, int size) {
  // Distances in units of size/16 from the centre, doubled to stay integral.
  int cx = 2 * x + 1 - size, cy = 2 * y + 1 - size;
  // The limit leaves a one-pixel transparent margin and the outline is two pixels wide. For a
  // square of size 16, cx runs over the odd numbers -15 to 15 and r is 14: distance 15 is outside,
  // 13 and 11 are outline, and 9 or less is inside.
  int r = size - 2;
  int d = 0;
  switch (shape) {
    case IconShape::Square:
      d = std::max(std::abs(cx), std::abs(cy));
      break;
    case IconShape::Circle: {
      long long squared = 1LL * cx * cx + 1LL * cy * cy;
      if (squared > 1LL * r * r) return 0;
      return squared > 1LL * (r - 4) * (r - 4) ? 1 : 2;
    }
    case IconShape::Diamond:
      d = std::abs(cx) + std::abs(cy);
      break;
    case IconShape::Triangle: {
      // Apex at the top (y grows downwards in this frame).
      int row = 2 * y + 1;
      // half equals y, so the triangle widens by one pixel on each side per two rows. Row 0 stays
      // empty because cx is odd and never 0.
      int half = row / 2;
      if (std::abs(cx) > half || row > 2 * size - 2) return 0;
      return std::abs(cx) > half - 3 || row > 2 * size - 6 ? 1 : 2;
    }
  }
  if (d > r) return 0;
  return d > r - 4 ? 1 : 2;
}

// One image of the file: a 40-byte header, the palette, the colour rows, then the mask rows. Rows
// must fill whole 4-byte units; size / 2 does so for 16 and 32, but another size may need padding.
Bytes Image(IconShape shape, int color, int size) {
  Bytes out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  // The height field counts the colour rows and the mask rows together, hence twice the size.
  Put32(out, static_cast<std::uint32_t>(size * 2));
  Put16(out, 1);
  Put16(out, 4);
  Put32(out, 0);
  std::uint32_t xorRow = static_cast<std::uint32_t>(size / 2);
  std::uint32_t andRow = static_cast<std::uint32_t>(((size + 31) / 32) * 4);
  Put32(out, (xorRow + andRow) * static_cast<std::uint32_t>(size));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 16);
  Put32(out, 0);
  for (const auto& entry : kPalette) {
    out.insert(out.end(), {entry[0], entry[1], entry[2], 0});
  }
  // Rows are stored bottom-up.
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; x += 2) {
      auto pixel = [&](int px) {
        int c = Coverage(shape, px, y, size);
        return c == 2 ? color : 0;
      };
      // Two pixels share a byte, the left one in the high half. A color above 15 would spill out
      // of its half.
      out.push_back(static_cast<std::uint8_t>((pixel(x) << 4) | pixel(x + 1)));
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(andRow, 0);
    for (int x = 0; x < size; ++x) {
      // A set mask bit makes the pixel transparent, the leftmost pixel in the highest bit. Its
      // colour must be 0, as pixel() gives it, to leave the background unchanged.
      if (Coverage(shape, x, y, size) == 0) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

Bytes MakeIconFile(IconShape shape, int color) {
  auto small = Image(shape, color, 16);
  auto large = Image(shape, color, 32);
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 2);
  // The image data begins after the 6-byte header and two 16-byte directory entries, at 38. The
  // small image takes 296 bytes, so the large one starts at 334.
  std::uint32_t offset = 6 + 2 * 16;
  for (const auto* image : {&small, &large}) {
    auto size = image == &small ? 16 : 32;
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(16);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, static_cast<std::uint32_t>(image->size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(image->size());
  }
  out.insert(out.end(), small.begin(), small.end());
  out.insert(out.end(), large.begin(), large.end());
  return out;
}

IconImages MakeIconImages(IconShape shape, int color) {
  // Flipping bit 8 swaps dark and bright: 1 becomes 9 and 9 becomes 1. Colour 8 would become 0,
  // the black of the outline, so it gets 15.
  int counterpart = color ^ 8;
  if (counterpart == 0) counterpart = 15;
  auto normal = MakeIconFile(shape, color);
  return {normal, MakeIconFile(shape, counterpart), normal};
}

}  // namespace kiv::portal
