// Positions in UTF-8 texts counted in characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::detail {

// Bytes of the character that begins with lead (1 for a byte that begins no
// character, so that damaged texts still advance).
inline std::size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  return 1;
}

// The byte offset of character `index` (0-based), or text.size() when the
// text has no more characters.
inline std::size_t ByteOffset(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0 && at < text.size(); --index) {
    at += CharacterLength(static_cast<unsigned char>(text[at]));
  }
  return at < text.size() ? at : text.size();
}

inline std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    at += CharacterLength(static_cast<unsigned char>(text[at]));
  }
  return count;
}

}  // namespace kiv::detail
