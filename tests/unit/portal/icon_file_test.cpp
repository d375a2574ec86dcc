// The icon files made for the demo plant and the self-test fixture.
#include "icon_file.hpp"

#include <gtest/gtest.h>

namespace kiv::testing {
namespace {

// Checks the bytes that MakeIconFile produces against the layout of an ICO file. One test follows
// the directory and the image headers of each shape, the other looks at single pixels and mask
// bits of the smaller image. Read32 joins four bytes, lowest first; the last is made unsigned
// before its shift, as a byte of 128 or more would not fit a signed int.
std::uint32_t Read32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(PortalIconFile, TwoFourBitImagesWithMasks) {
  for (auto shape : {portal::IconShape::Square, portal::IconShape::Circle,
                     portal::IconShape::Diamond, portal::IconShape::Triangle}) {
    auto file = portal::MakeIconFile(shape, 9);
    // A file header of 6 bytes and two directory entries of 16; the test stops if they are not
    // there, since the checks below index into them.
    ASSERT_GE(file.size(), 6u + 32u);
    EXPECT_EQ(file[2], 1);  // type: icon
    EXPECT_EQ(file[4], 2);  // two images
    std::size_t expectedOffset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
      std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
      int size = i == 0 ? 16 : 32;
      EXPECT_EQ(file[entry], size);
      EXPECT_EQ(file[entry + 1], size);
      EXPECT_EQ(file[entry + 2], 16);  // colours
      EXPECT_EQ(file[entry + 6], 4);   // bits per pixel
      auto bytes = Read32(file, entry + 8);
      auto offset = Read32(file, entry + 12);
      EXPECT_EQ(offset, expectedOffset);
      // Header, palette, 4-bit pixels, 1-bit mask rows padded to 4 bytes.
      std::uint32_t maskRow = static_cast<std::uint32_t>((size + 31) / 32 * 4);
      // Size 16 gives 40 + 64 + 128 + 16 rows of 4 = 296 bytes, size 32 gives 40 + 64 + 512 + 128
      // = 744. The images thus start at 38 and 334, and the file ends at 1078.
      EXPECT_EQ(bytes, 40u + 64u + static_cast<std::uint32_t>(size * size / 2) +
                           maskRow * static_cast<std::uint32_t>(size));
      EXPECT_EQ(Read32(file, offset), 40u);
      EXPECT_EQ(Read32(file, offset + 4), static_cast<std::uint32_t>(size));
      // The height in an icon's bitmap header counts the colour rows and the mask rows together,
      // hence twice the size.
      EXPECT_EQ(Read32(file, offset + 8), static_cast<std::uint32_t>(2 * size));
      expectedOffset += bytes;
    }
    EXPECT_EQ(file.size(), expectedOffset);
  }
}

TEST(PortalIconFile, CornersAreTransparentAndTheCentreIsColoured) {
  auto file = portal::MakeIconFile(portal::IconShape::Circle, 12);
  std::size_t image = Read32(file, 6 + 12);
  std::size_t pixels = image + 40 + 64;
  std::size_t mask = pixels + 16 * 16 / 2;
  EXPECT_EQ(file[mask] & 0x80, 0x80) << "bottom-left corner masked";
  // Row 8 from the bottom, pixels 8 and 9: inside.
  EXPECT_EQ(file[pixels + 8 * 8 + 4], 12 << 4 | 12);
  // Mask rows take 4 bytes, and pixel 8 is the top bit of the second byte.
  EXPECT_EQ(file[mask + 8 * 4 + 1] & 0x80, 0) << "centre not masked";
}

}  // namespace
}  // namespace kiv::testing
