// The one replacement of "." by the user's decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace kiv::detail {

// Appends text to out with every "." replaced by separator.
inline void AppendReplacingPoints(std::string& out, std::string_view text,
                                  std::string_view separator) {
  for (const char c : text) {
    if (c == '.') {
      out += separator;
    } else {
      out += c;
    }
  }
}

}  // namespace kiv::detail
