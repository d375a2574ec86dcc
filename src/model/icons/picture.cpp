/*
 * Turns a checked RGBA buffer of four bytes per pixel into single pixel values, PNG bytes or a PNG
 * file. Create tests the sides and the buffer length, and the other methods index the buffer or
 * pass it on relying on that. Errors leave as raised errors, not as return values.
 */
#include "kiv/picture.hpp"

#include <fstream>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "model/access/png_writer.hpp"

namespace kiv {

namespace {
constexpr std::int32_t kMaxSide = 65535;
constexpr std::string_view kSourcePicture = "KivClient.Picture";
constexpr std::int32_t kOutOfMemory = 7;
constexpr std::int32_t kFileAccessError = 75;
}  // namespace

std::shared_ptr<Picture> Picture::Create(std::int32_t width, std::int32_t height,
                                         std::vector<std::uint8_t> rgba) {
  // The sides are tested first, so no negative number reaches the casts; a 2 by 3 picture needs
  // exactly 24 bytes.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    RaisePlatformError(ErrorNumber::kInvalidArgument, std::string(kSourcePicture));
  }
  return std::make_shared<Picture>(Token{}, width, height, std::move(rgba));
}

Picture::Rgba Picture::Pixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    RaisePlatformError(ErrorNumber::kSubscriptOutOfRange, std::string(kSourcePicture));
  }
  // Rows follow one another: in a picture 10 wide, x 3 and y 2 give (2 * 10 + 3) * 4 = 92.
  const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)) *
                  4;
  return {rgba_[at], rgba_[at + 1], rgba_[at + 2], rgba_[at + 3]};
}

Bytes Picture::EncodePng() const {
  auto png = detail::EncodeRgbaPng(static_cast<std::uint32_t>(width_),
                                   static_cast<std::uint32_t>(height_), rgba_.data());
  if (!png) detail::Raise({kOutOfMemory, std::string(kSourcePicture), "Out of memory"});
  return std::move(*png);
}

void Picture::WritePng(const std::filesystem::path& path) const {
  // Encoding comes before the open, which truncates: if it raises, an existing file keeps its
  // content.
  const Bytes png = EncodePng();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes buffered bytes, so a late write error still shows in the test below, as does a
  // failed open.
  file.close();
  if (!file) {
    detail::Raise({kFileAccessError, std::string(kSourcePicture),
                   ComposeErrorText("Path/File access error", path.string())});
  }
}

}  // namespace kiv
