// Text from outside (user names, addresses, method names) made safe for one
// log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::detail {

// Bytes of outside text that a log line keeps.
inline constexpr std::size_t kMaxLoggedText = 64;

// Quoted, with control characters, quotes and backslashes escaped as \xNN,
// cut to at most limit bytes (then "..." follows them inside the quotes).
std::string QuotedForLog(std::string_view text, std::size_t limit = kMaxLoggedText);

}  // namespace kiv::detail
