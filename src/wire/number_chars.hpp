// Doubles as their shortest round-trip text, exactly as std::to_chars writes
// them (its plain form: fixed or scientific, whichever is shorter), with a
// quick way for the values that measured data mostly holds.
#pragma once

#include <cstddef>

namespace kiv::wire {

// Room that ShortestChars may need.
inline constexpr std::size_t kShortestCharsRoom = 32;

// Writes value at first (kShortestCharsRoom bytes of room) as
// std::to_chars(first, last, value) would; returns the end of the text.
char* ShortestChars(char* first, double value);

}  // namespace kiv::wire
