/*
 * Fetches a password from a file, an environment variable or a stream, and raises when the result
 * is empty. File and stream text loses one trailing line break, while an environment value is
 * taken exactly as it is. The terminal reader wraps the stream reader in a prompt and switched-off
 * echo.
 */
#include "secrets.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "portal_errors.hpp"

namespace kiv::portal::daemon {
namespace {

std::string WithoutLineBreak(std::string text) {
  // '\n' must go before '\r' for CRLF to vanish: "abc\r\n" becomes "abc". Only one break is
  // removed, so "abc\n\n" keeps its first.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string NotEmpty(std::string password) {
  if (password.empty()) RaisePortal(PortalError::kInvalidArgument, "The password is empty");
  return password;
}

}  // namespace

std::string PasswordFromFileOrEnvironment(const std::string& file, const char* variable) {
  if (!file.empty()) {
    std::ifstream input(file, std::ios::binary);
    if (!input) RaisePortal(PortalError::kInvalidArgument, "The password file cannot be read");
    std::stringstream contents;
    contents << input.rdbuf();
    return NotEmpty(WithoutLineBreak(contents.str()));
  }
  const char* value = std::getenv(variable);
  if (!value) {
    RaisePortal(PortalError::kInvalidArgument,
                std::string("No password given: use a password file or set ") + variable);
  }
  return NotEmpty(value);
}

std::string PasswordFromStream(std::istream& input) {
  std::string line;
  std::getline(input, line);
  return NotEmpty(WithoutLineBreak(line + "\n"));
}

std::string PasswordFromStandardInput() {
  termios saved{};
  // Piped input gets no prompt and no change of settings.
  bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::cerr << "New password: " << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // The destructor also runs when an empty password raises, so echo comes back either way. The
  // line break stands in for the Enter that was not echoed.
  struct Restore {
    bool active;
    termios settings;
    ~Restore() {
      if (!active) return;
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
      std::cerr << "\n";
    }
  } restore{terminal, saved};
  return PasswordFromStream(std::cin);
}

}  // namespace kiv::portal::daemon
