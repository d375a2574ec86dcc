// How kiv stops on Ctrl-C, and what it shows while it waits. SIGINT ends
// the process with exit code 130: at once while it waits or works (standard
// output is flushed before every wait), at the end of the line being
// written while it writes output, so that no line is left half-written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiv::cli {

inline constexpr int kExitInterrupted = 130;

// Installs the SIGINT handler (once, at the start of main).
void InstallInterruptHandler();
// Ends the process with kExitInterrupted when Ctrl-C was pressed during
// output; call after each whole line.
void EndIfInterrupted();

// While one lives, Ctrl-C is taken at the end of the line being written.
// Its end flushes standard output.
class DeferInterrupt {
 public:
  DeferInterrupt();
  ~DeferInterrupt();
  DeferInterrupt(const DeferInterrupt&) = delete;
  DeferInterrupt& operator=(const DeferInterrupt&) = delete;

 private:
  bool previous_;
};

// A line on standard error, when it is a terminal and the work takes longer
// than a second: "kiv: TEXT... 3 s" with the text of the moment, renewed
// twice a second and cleared at the end.
class Progress {
 public:
  explicit Progress(std::function<std::string()> text);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  void Show();

  std::function<std::string()> text_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// A wait for the portal or the clock: flushes standard output, lets Ctrl-C
// end the process at once and, with progress, shows what kiv waits for
// ("kiv: requesting 2 attributes... 3 s").
class Wait {
 public:
  explicit Wait(const std::string& what, bool progress = true);
  ~Wait();
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

 private:
  bool previous_;
  std::optional<Progress> progress_;
};

}  // namespace kiv::cli
