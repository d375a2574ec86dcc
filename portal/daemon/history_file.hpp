// History files for kiv-portal import: one sample per line, "time,value".
#pragma once

#include <istream>
#include <vector>

#include "kivportal.hpp"

namespace kiv::portal::daemon {

// The accepted times, for messages.
inline constexpr const char* kHistoryTimeForms =
    "ISO 8601 with Z or an offset (2026-12-22T06:00:00Z, 2026-12-22T07:00+01:00) or local "
    "yyyy-mm-dd hh:mm[:ss]";

// Reads every line: the time (kHistoryTimeForms; local times in the
// computer's zone) and the value (a number with "." as the decimal
// separator), separated by ",", each field maybe quoted and with spaces
// around it. The first line is a header, and skipped, when its first field
// does not begin with a digit; empty lines are skipped. Raises
// kInvalidArgument naming the line of the first bad row, or of a time given
// twice; then nothing should be imported.
std::vector<Sample> ReadHistory(std::istream& input);

}  // namespace kiv::portal::daemon
