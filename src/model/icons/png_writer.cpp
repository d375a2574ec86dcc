/*
 * Turns RGBA pixels into PNG bytes held in memory through libpng's simplified write API; a failed
 * encoding or allocation comes back as an empty optional.
 */
#include "model/access/png_writer.hpp"

#include <png.h>

#include <cstring>
#include <new>

namespace kiv::detail {

std::optional<std::vector<std::uint8_t>> EncodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                                       const std::uint8_t* rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) return std::nullopt;
  try {
    std::vector<std::uint8_t> out(size);
    // The row stride of 0 tells libpng that rows are packed, width * 4 bytes each.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) {
      return std::nullopt;
    }
    // The call stores the length it wrote in size.
    out.resize(size);
    return out;
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return std::nullopt;
  }
}

}  // namespace kiv::detail
