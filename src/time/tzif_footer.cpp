/*
 * Finds the text in the footer of a TZif file of version 2 or later without decoding a single
 * transition. Such a file holds two blocks of header and data, the first with 4-byte times and the
 * second with 8-byte times, and the text stands between two newlines after them. ReadTzifFooter
 * lets DataSize work out each block's length from the counts in its header and steps over both.
 */
#include <cstdint>

#include "kiv/time_zone.hpp"

namespace kiv {
namespace {

constexpr std::size_t kHeaderSize = 44;

std::uint64_t ReadBigEndian32(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Size of the data block after the header at `at`, with times of timeSize
// bytes; nullopt when the header is missing.
std::optional<std::uint64_t> DataSize(std::string_view bytes, std::uint64_t at,
                                      std::uint64_t timeSize) {
  if (at + kHeaderSize > bytes.size() || bytes.substr(at, 4) != "TZif") return std::nullopt;
  const std::size_t counts = static_cast<std::size_t>(at) + 20;
  const std::uint64_t utcCount = ReadBigEndian32(bytes, counts);
  const std::uint64_t standardCount = ReadBigEndian32(bytes, counts + 4);
  const std::uint64_t leapCount = ReadBigEndian32(bytes, counts + 8);
  const std::uint64_t timeCount = ReadBigEndian32(bytes, counts + 12);
  const std::uint64_t typeCount = ReadBigEndian32(bytes, counts + 16);
  const std::uint64_t charCount = ReadBigEndian32(bytes, counts + 20);
  // The counts are 32-bit values held in 64 bits, so these products cannot overflow. Two times of
  // 4 bytes, two types and 8 characters give 2 * 5 + 2 * 6 + 8 = 30 bytes.
  return timeCount * (timeSize + 1) + typeCount * 6 + charCount + leapCount * (timeSize + 4) +
         standardCount + utcCount;
}

}  // namespace

std::optional<std::string> ReadTzifFooter(std::string_view bytes) {
  // A version 1 file ends after its first block and has no footer.
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != "TZif" || bytes[4] < '2') {
    return std::nullopt;
  }
  const auto firstData = DataSize(bytes, 0, 4);
  if (!firstData) return std::nullopt;
  const std::uint64_t second = kHeaderSize + *firstData;
  const auto secondData = DataSize(bytes, second, 8);
  if (!secondData) return std::nullopt;
  const std::uint64_t footer = second + kHeaderSize + *secondData;
  if (footer >= bytes.size() || bytes[static_cast<std::size_t>(footer)] != '\n') {
    return std::nullopt;
  }
  const std::size_t begin = static_cast<std::size_t>(footer) + 1;
  const std::size_t end = bytes.find('\n', begin);
  // An unterminated text and an empty one both count as no footer.
  if (end == std::string_view::npos || end == begin) return std::nullopt;
  return std::string(bytes.substr(begin, end - begin));
}

}  // namespace kiv
