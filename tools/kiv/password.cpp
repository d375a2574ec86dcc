/*
 * Obtains the login password from a file, the environment or the terminal, trying them in that
 * order. A file that is named settles the matter: if it fails, a Failure is raised and the other
 * sources are not tried. For the prompt, a QuietTerminal switches echo off and its destructor puts
 * the settings back. The signal handler does the same from the file-level copies when a signal
 * ends the process first.
 */
#include "password.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "cli.hpp"

namespace kiv::cli {
namespace {

std::string FirstLine(std::istream& input) {
  std::string line;
  std::getline(input, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password file others can read is a leaked password: say so, but go on
// (the file may be on a file system without owner-only modes).
void WarnIfShared(const std::string& file) {
  struct stat status {};
  // The warning is only a help, so a failing stat is passed over in silence.
  if (stat(file.c_str(), &status) != 0) return;
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  fmt::print(stderr,
             "kiv: warning: the password file {} can be read by others (mode {:03o}); make it "
             "readable by its owner only (chmod 600)\n",
             file, status.st_mode & 0777);
}

// What a signal that ends the process during the prompt puts back.
int signalFd = -1;
termios signalSettings{};
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Puts the terminal back, then raises the same signal with its default action, so that the parent
// process sees the true cause of the end. The signal is blocked while its handler runs and takes
// effect on return.
void RestoreAndEnd(int signal) {
  tcsetattr(signalFd, TCSANOW, &signalSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The controlling terminal with echo off for as long as it lives, also when
// Ctrl-C or another ending signal interrupts the prompt.
class QuietTerminal {
 public:
  // Opens the terminal itself, so the prompt works even when standard input and output are
  // redirected.
  QuietTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (tcgetattr(fd_, &saved_) != 0) return;
    // Both copies must be set before the handlers are installed, as a signal may arrive right
    // after.
    signalFd = fd_;
    signalSettings = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    // TCSAFLUSH discards what was typed before the prompt. Only if this call succeeds does Usable
    // report true.
    restore_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~QuietTerminal() {
    // The settings go back before the old handlers do, so a signal in between still finds the
    // restoring handler.
    if (restore_) {
      tcsetattr(fd_, TCSAFLUSH, &saved_);
      // The user's Enter was not echoed, so the line break is written here.
      Write("\n");
    }
    // True only if the constructor got as far as installing the handlers.
    if (signalFd == fd_ && fd_ >= 0) {
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        sigaction(kEndingSignals[i], &previous_[i], nullptr);
      }
      signalFd = -1;
    }
    if (fd_ >= 0) close(fd_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  bool Usable() const { return restore_; }
  void Write(const std::string& text) const {
    if (write(fd_, text.data(), text.size()) < 0) return;
  }
  std::string ReadLine() const {
    std::string line;
    char c = 0;
    while (read(fd_, &c, 1) == 1 && c != '\n') line.push_back(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  int fd_;
  termios saved_{};
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
  bool restore_ = false;
};

}  // namespace

std::string ReadPassword(const std::string& file, const std::string& user,
                         const std::string& database) {
  if (!file.empty()) {
    std::ifstream input(file, std::ios::binary);
    if (!input) throw Failure("the password file cannot be read: " + file, kExitUsage);
    WarnIfShared(file);
    auto password = FirstLine(input);
    // Only the first line counts: a file that begins with an empty line fails even if text
    // follows.
    if (password.empty()) throw Failure("the password file holds no password: " + file, kExitUsage);
    return password;
  }
  // A variable that is set but empty counts as not set and leads on to the prompt.
  if (const char* value = std::getenv("KIV_PASSWORD"); value && *value) return value;
  QuietTerminal terminal;
  if (!terminal.Usable()) {
    throw Failure("no password: give --password-file FILE or set KIV_PASSWORD", kExitUsage);
  }
  terminal.Write(fmt::format("Password for {} on {}: ", user, database));
  auto password = terminal.ReadLine();
  if (password.empty()) throw Failure("no password given", kExitUsage);
  return password;
}

}  // namespace kiv::cli
