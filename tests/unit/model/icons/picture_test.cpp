/*
 * Checks Picture's PNG output by reading it back with libpng, a separate path from the encoder's
 * own interface, and checks the errors raised for bad sizes, positions and paths. The pixel data
 * is RGBA, four bytes per pixel, row by row from the top left.
 */
#include "kiv/picture.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kiv/error.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

struct Decoded {
  // Both stay 0 when libpng refuses the data, so a failed read shows up as a wrong size in the
  // test.
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};

// The PNG read back by libpng as 8-bit RGBA.
Decoded DecodePng(const Bytes& png) {
  png_image image;
  // libpng's simplified API needs the structure zeroed and its version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return out;
  return {image.width, image.height, std::move(rgba)};
}

// Every channel value in some pixel, transparent ones with their colour.
PicturePtr Sample() {
  Bytes rgba;
  for (int i = 0; i < 32 * 16; ++i) {
    // Over the 512 pixels red runs through 0 to 255 twice and green falls from 255 to 0. Every
    // third pixel is transparent but keeps its colour, which must survive the round trip.
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i / 2),
                             static_cast<std::uint8_t>(i * 7),
                             static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
  }
  return Picture::Create(32, 16, rgba);
}

TEST(Picture, PngRoundTripKeepsEveryPixel) {
  const auto picture = Sample();
  const Decoded decoded = DecodePng(picture->EncodePng());
  EXPECT_EQ(decoded.width, 32u);
  EXPECT_EQ(decoded.height, 16u);
  EXPECT_EQ(decoded.rgba, picture->Pixels());
}

TEST(Picture, WritePngWritesTheEncodedFile) {
  const auto picture = Sample();
  const auto path = std::filesystem::path(::testing::TempDir()) / "kiv_picture_test.png";
  picture->WritePng(path);
  std::ifstream file(path, std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  EXPECT_EQ(written, picture->EncodePng());
}

TEST(Picture, WritePngIntoAMissingFolderRaises) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "no such folder" / "p.png";
  try {
    Sample()->WritePng(path);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 75);
    EXPECT_EQ(e.Source(), "KivClient.Picture");
    EXPECT_EQ(e.Description(), "Path/File access error (" + path.string() + ")");
  }
}

TEST(Picture, CreateAndPixelCheckTheirArguments) {
  using testing::RaisedNumber;
  // Four pixels need 16 bytes, so 15 are refused. The next line's empty buffer does match its
  // size, yet zero dimensions are refused as well.
  EXPECT_EQ(RaisedNumber([] { Picture::Create(2, 2, Bytes(15)); }), 5);
  EXPECT_EQ(RaisedNumber([] { Picture::Create(0, 0, {}); }), 5);
  const auto picture = Picture::Create(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(picture->Pixel(1, 0), (Picture::Rgba{5, 6, 7, 8}));
  // With width 2 the last valid x is 1; error 9 is raised on either side of the range.
  EXPECT_EQ(RaisedNumber([&] { picture->Pixel(2, 0); }), 9);
  EXPECT_EQ(RaisedNumber([&] { picture->Pixel(0, -1); }), 9);
}

}  // namespace
}  // namespace kiv
