// UTF-8 checks shared by the JSON reader and writer.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::wire {

// Length of the valid UTF-8 sequence of two to four bytes that starts at
// text[i] (a byte >= 0x80), or 0 when there is none: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

}  // namespace kiv::wire
