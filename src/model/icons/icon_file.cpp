#include "model/icons/icon_file.hpp"

#include "model/icons/dib_image.hpp"
#include "model/icons/little_endian.hpp"

namespace kiv::detail {

namespace {
constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;
}  // namespace

PicturePtr IconFromBytes(std::int32_t width, std::int32_t depth, const Bytes& bytes) {
  const ByteView file(bytes);
  if (!Fits(file, 0, kDirectoryHeaderSize)) return nullptr;
  const auto count = static_cast<std::int16_t>(Le16(file, 4));
  if (Le16(file, 0) != 0 || Le16(file, 2) != kTypeIcon || count < 1) return nullptr;
  const auto entries = static_cast<std::size_t>(count);
  std::uint64_t offset = kDirectoryHeaderSize + kEntrySize * entries;
  if (!Fits(file, 0, offset)) return nullptr;

  for (std::size_t i = 0; i < entries; ++i) {
    const ByteView entry = file.subspan(kDirectoryHeaderSize + kEntrySize * i, kEntrySize);
    const std::uint64_t length = Le32(entry, 8);
    if (!Fits(file, offset, length)) return nullptr;
    const ByteView image = file.subspan(offset, length);
    const auto header = ReadDibHeader(image);
    if (!header) return nullptr;
    if (header->bitCount == depth && entry[0] == width) {
      return DecodeDib(image, *header, entry[0], entry[1]);
    }
    offset += length;
  }
  return nullptr;
}

}  // namespace kiv::detail
