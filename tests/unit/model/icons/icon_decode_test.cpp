/*
 * Builds icon files in memory, decodes them with IconFromBytes for a given width and bit depth,
 * and compares the result pixel by pixel with what the builder says was drawn. The first tests
 * cover choosing among several images and the layout of palette, colour rows and mask. The rest
 * alter declared values or the data itself and expect either the same picture or null, since a
 * file that cannot be decoded is reported by a null picture and not by an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/icons/icon_file.hpp"
#include "unit/model/icons/icon_builder.hpp"

namespace kiv {
namespace {

using detail::IconFromBytes;
using testing::IconFile;
using testing::IconImage;

// Every pixel of picture is what image says it should be.
void ExpectPixels(const PicturePtr& picture, const IconImage& image) {
  // These checks come before the loop because it dereferences the picture and reads up to the
  // expected size. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->Width(), image.width);
  ASSERT_EQ(picture->Height(), image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      ASSERT_EQ(picture->Pixel(x, y), testing::Expected(image, x, y)) << x << "," << y;
    }
  }
}

// Lets a test change one option inside an expression and keep the defaults for the others.
testing::IconFileOptions Options(const std::function<void(testing::IconFileOptions&)>& change) {
  testing::IconFileOptions options;
  change(options);
  return options;
}

IconImage Sized(int side) {
  IconImage image;
  image.width = image.height = side;
  return image;
}

TEST(IconDecode, PicksTheImageOfTheRequestedWidthFromSeveral) {
  IconImage large = Sized(32);
  large.index = [](int x, int y) { return (x * y) % 16; };
  const IconImage small = Sized(16);
  // Placed first in the file with the same width as small, so a choice by width alone would return
  // the wrong image. Its pattern x * 16 + y uses each of the 256 indexes once.
  IconImage eightBit = Sized(16);
  eightBit.bitCount = 8;
  eightBit.index = [](int x, int y) { return x * 16 + y; };
  const Bytes file = IconFile({eightBit, large, small});
  ExpectPixels(IconFromBytes(16, 4, file), small);
  ExpectPixels(IconFromBytes(32, 4, file), large);
  ExpectPixels(IconFromBytes(16, 8, file), eightBit);
  EXPECT_EQ(IconFromBytes(24, 4, file), nullptr);
  // A 32-pixel image exists, but only at 4 bits; width and depth must both match.
  EXPECT_EQ(IconFromBytes(32, 8, file), nullptr);
}

TEST(IconDecode, ReadsPaddedRowsAndOtherDepths) {
  // 20 pixels: colour rows of 10 bytes padded to 12, mask rows of 3 padded to 4.
  ExpectPixels(IconFromBytes(20, 4, IconFile({Sized(20)})), Sized(20));
  // At 1 bit, both the colour rows and the mask rows take 2 bytes and are padded to 4.
  IconImage mono = Sized(16);
  mono.bitCount = 1;
  mono.index = [](int x, int y) { return (x + y) % 2; };
  ExpectPixels(IconFromBytes(16, 1, IconFile({mono})), mono);
}

TEST(IconDecode, ColourRowsFollowTheTableAndTheMaskFollowsTheColourRows) {
  Bytes file = IconFile({Sized(16)});
  // 16 colours of 4 bytes after the 40-byte header: colour rows at 104 of
  // the image; 16 rows of 8 bytes, then the mask. Stored rows are bottom up.
  const std::size_t image = 6 + 16, colourRows = image + 104, mask = colourRows + 128;
  // The first stored row is the bottom one, y = 15. The high half of a byte is the left pixel, so
  // 0x5A gives index 5 at x = 0 and index 10 at x = 1.
  file[colourRows] = 0x5A;
  // The highest bit is the leftmost pixel and a set bit means transparent, so 0xF0 clears x 0 to 3
  // and leaves 4 to 7 opaque.
  file[mask] = 0xF0;
  auto picture = IconFromBytes(16, 4, file);
  ASSERT_NE(picture, nullptr);
  // A transparent pixel keeps its palette colour; only its alpha becomes 0.
  auto transparent = [](int index) {
    auto colour = testing::PaletteColour(index);
    colour.alpha = 0;
    return colour;
  };
  EXPECT_EQ(picture->Pixel(0, 15), transparent(5));
  EXPECT_EQ(picture->Pixel(1, 15), transparent(10));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(picture->Pixel(x, 15).alpha, x < 4 ? 0 : 255) << x;
}

TEST(IconDecode, DeclaredOffsetsAreIgnored) {
  // The 16-pixel image really starts at 38 + 744 = 782. Its declared offset of 1782 lies beyond
  // the 1078-byte file, so following it could not find the image.
  const Bytes file =
      IconFile({Sized(32), Sized(16)}, Options([](auto& o) { o.offsetShift = 1000; }));
  ExpectPixels(IconFromBytes(16, 4, file), Sized(16));
}

TEST(IconDecode, ShortColourTableNamesBlackBeyondIt) {
  IconImage image = Sized(16);
  // The table shrinks to 8 bytes, so the colour rows start at 48 instead of 104. Indexes 2 to 15
  // are expected black, with the mask still applied.
  image.coloursUsed = 2;
  image.paletteEntries = 2;
  ExpectPixels(IconFromBytes(16, 4, IconFile({image})), image);
}

TEST(IconDecode, ImagesAfterTheChosenOneAreNotExamined) {
  // Each declared length is one byte too long. For the first image that byte still lies within the
  // file, but the last image then runs past the end and is refused when asked for.
  const Bytes file = IconFile({Sized(16), Sized(32)}, Options([](auto& o) { o.lengthExtra = 1; }));
  ExpectPixels(IconFromBytes(16, 4, file), Sized(16));
  EXPECT_EQ(IconFromBytes(32, 4, file), nullptr);
}

struct Malformed {
  std::string name;
  Bytes bytes;
};

// Takes a copy, so the good file can be reused for the next case, and at() throws if a position is
// outside it.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

Bytes WithImage(const std::function<void(IconImage&)>& change) {
  IconImage image = Sized(16);
  change(image);
  return IconFile({image});
}

// The good file has 318 bytes: 6 of header, 16 of directory entry and 296 of image. Byte 5 is the
// high byte of the count, so 0x80 gives 0x8001, negative as a signed 16-bit number. Entry bytes 8
// to 11 hold the length; filling the upper two gives 0xFFFF0128. Cutting 200 bytes leaves 96,
// short of the 104 where the colour table ends.
std::vector<Malformed> MalformedFiles() {
  const Bytes good = IconFile({Sized(16)});
  const Bytes png = Picture::Create(16, 16, Bytes(16 * 16 * 4, 200))->EncodePng();
  return {
      {"empty", {}},
      {"five bytes", {0, 0, 1, 0, 1}},
      {"reserved not 0", WithByte(good, 0, 1)},
      {"cursor", WithByte(good, 2, 2)},
      {"no images", IconFile({}, {})},
      {"negative count", WithByte(good, 5, 0x80)},
      {"entries past the end", IconFile({Sized(16)}, Options([](auto& o) { o.count = 2; }))},
      {"directory only", Bytes(good.begin(), good.begin() + 22)},
      {"image past the end", IconFile({Sized(16)}, Options([](auto& o) { o.lengthExtra = 1; }))},
      {"huge image length", WithByte(WithByte(good, 6 + 11, 0xFF), 6 + 10, 0xFF)},
      {"image shorter than its header", WithImage([](IconImage& i) { i.raw = Bytes(39, 0); })},
      {"image cut in the mask", WithImage([](IconImage& i) { i.cut = 1; })},
      {"image cut in the colour table", WithImage([](IconImage& i) { i.cut = 200; })},
      {"only 8-bit images", WithImage([](IconImage& i) { i.bitCount = 8; })},
      {"only 32 pixels wide", IconFile({Sized(32)})},
      {"PNG entry", WithImage([&](IconImage& i) { i.raw = png; })},
      {"run-length compressed", WithImage([](IconImage& i) { i.compression = 2; })},
      {"two planes", WithImage([](IconImage& i) { i.planes = 2; })},
      {"header wider than the entry", WithImage([](IconImage& i) { i.headerWidth = 32; })},
      {"header height not doubled", WithImage([](IconImage& i) { i.headerHeight = 16; })},
      {"top-down rows", WithImage([](IconImage& i) { i.headerHeight = -32; })},
      {"huge colour table", WithImage([](IconImage& i) { i.coloursUsed = 0xFFFFFFFF; })},
      {"colour table past the data", WithImage([](IconImage& i) { i.coloursUsed = 1000; })},
      {"no rows", WithImage([](IconImage& i) {
         // The colour table is still written, so the zero height is the only thing wrong with this
         // image.
         i.height = 0;
         i.headerHeight = 0;
       })},
  };
}

TEST(IconDecode, MalformedFilesGiveNoPicture) {
  for (const auto& file : MalformedFiles()) {
    // Width 16 and 4 bits match the unaltered file.
    EXPECT_EQ(IconFromBytes(16, 4, file.bytes), nullptr) << file.name;
  }
}

}  // namespace
}  // namespace kiv
