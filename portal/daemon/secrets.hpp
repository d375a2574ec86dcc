// Reading passwords from where an operator puts them: a file, the
// environment, or standard input. A trailing line break is not part of the
// password. Raise kInvalidArgument when none is given or it is empty.
#pragma once

#include <istream>
#include <string>

namespace kiv::portal::daemon {

// The file's contents when file is not empty, else the named environment
// variable.
std::string PasswordFromFileOrEnvironment(const std::string& file, const char* variable);
// The first line of input.
std::string PasswordFromStream(std::istream& input);
// The first line of standard input; on a terminal with a prompt on stderr and
// without echo.
std::string PasswordFromStandardInput();

}  // namespace kiv::portal::daemon
