// Decoding of icon-file bytes (a directory of images, each a bitmap with a
// one-bit transparency mask) into a picture of a requested size and depth.
#pragma once

#include <cstdint>

#include "kiv/picture.hpp"
#include "kiv/variant.hpp"

namespace kiv::detail {

// The picture of the first image whose directory entry is width pixels wide
// and whose bitmap header has depth bits per pixel, or none. The images are
// read back to back right after the directory, in entry order; the offsets
// the entries declare are ignored. None as well for a malformed directory
// (fewer than 6 bytes, reserved not 0, type not 1, no entries, entries past
// the end), for image data past the end or shorter than its bitmap header
// before the wanted image is found, and for a found image that cannot be
// decoded (see DecodeDib). Images after the found one are not examined.
// Never raises; bytes are not changed.
PicturePtr IconFromBytes(std::int32_t width, std::int32_t depth, const Bytes& bytes);

}  // namespace kiv::detail
