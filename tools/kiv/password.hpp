// Where the login password comes from: never the command line (it would show
// in the process list), never printed.
#pragma once

#include <string>

namespace kiv::cli {

// The first line of file when file is not empty; else the environment
// variable KIV_PASSWORD; else a prompt on the terminal, without echo. Raises
// Failure when none of them gives a password (no terminal, an unreadable
// file).
std::string ReadPassword(const std::string& file);

}  // namespace kiv::cli
