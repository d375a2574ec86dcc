// A picture of one icon image as the caller receives it (KivIcon's
// SmallIcon, SelectedIcon and LargeIcon): width x height pixels, each four
// bytes red, green, blue, alpha, rows from the top. Alpha is the icon's
// transparency mask: 255 where the icon is drawn, 0 where the background
// shows through; the colour channels of a transparent pixel keep the colour
// part's value.
//
// A picture is immutable and owns its pixels; it is held by shared_ptr and
// can travel in a Variant as an object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/variant.hpp"

namespace kiv {

class KIV_API Picture : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
  };

  // rgba: width * height * 4 bytes, rows from the top. Error 5 (invalid
  // argument) for a width or height below 1 or above 65535, or pixels of
  // another length.
  static std::shared_ptr<Picture> Create(std::int32_t width, std::int32_t height,
                                         std::vector<std::uint8_t> rgba);
  // Made through Create() (Token is private).
  Picture(Token, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  const std::vector<std::uint8_t>& Pixels() const { return rgba_; }
  // The pixel at column x, row y (0,0 is the top left); error 9 (subscript
  // out of range) outside the picture.
  Rgba Pixel(std::int32_t x, std::int32_t y) const;

  // The picture as a PNG file (8-bit RGBA, not interlaced). Error 7 (out of
  // memory) when the encoder fails.
  Bytes EncodePng() const;
  // Writes EncodePng() to path, replacing a file that is there. Error 75
  // "Path/File access error (path)" when the file cannot be written.
  void WritePng(const std::filesystem::path& path) const;

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint8_t> rgba_;
};

using PicturePtr = std::shared_ptr<Picture>;

}  // namespace kiv
