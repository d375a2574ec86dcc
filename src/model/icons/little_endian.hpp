// Bounds checks and little-endian reads for the icon-file decoder. Callers
// check Fits before they read; the reads themselves go through span
// indexing only.
#pragma once

#include <cstdint>
#include <span>

namespace kiv::detail {

using ByteView = std::span<const std::uint8_t>;

// True when length bytes from offset lie inside bytes.
inline bool Fits(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

inline std::uint16_t Le16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t Le32(ByteView bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(bytes, at)) |
         (static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16);
}

}  // namespace kiv::detail
