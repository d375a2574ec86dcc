/*
 * Turns arbitrary text into one quoted, length-limited piece of a log line.
 */
#include "core/log_text.hpp"

#include <cstdio>

namespace kiv::detail {

std::string QuotedForLog(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  // The limit counts input bytes; an escaped one takes four in the output.
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      // Backslash, x, two hex digits and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > limit) out += "...";
  return out + "\"";
}

}  // namespace kiv::detail
