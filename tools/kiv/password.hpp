// Where the login password comes from: never the command line (it would show
// in the process list), never printed.
#pragma once

#include <string>

namespace kiv::cli {

// The first line of file when file is not empty; else the environment
// variable KIV_PASSWORD; else a prompt on the terminal that names user and
// database, without echo. Warns on stderr when file can be read by group or
// others. Raises Failure with kExitUsage when none of them gives a password
// (no terminal, an unreadable or empty file).
std::string ReadPassword(const std::string& file, const std::string& user,
                         const std::string& database);

}  // namespace kiv::cli
