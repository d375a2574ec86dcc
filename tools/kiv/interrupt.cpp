#include "interrupt.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace kiv::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// True while output is written (Ctrl-C waits for the end of the line).
std::atomic<bool> deferred{false};
// True while a progress line stands on standard error.
std::atomic<bool> progressShown{false};

constexpr char kClearLine[] = "\r\033[K";

void ClearProgress() {
  if (progressShown.load()) {
    if (write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1) < 0) return;
  }
}

void OnInterrupt(int) {
  if (!deferred.load()) {
    ClearProgress();
    _exit(kExitInterrupted);
  }
  interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A write blocked on a full pipe goes on after the handler, so that the
  // line in progress is written whole.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void EndIfInterrupted() {
  if (interrupted == 0) return;
  std::fflush(stdout);
  ClearProgress();
  _exit(kExitInterrupted);
}

DeferInterrupt::DeferInterrupt() : previous_(deferred.exchange(true)) {}

DeferInterrupt::~DeferInterrupt() {
  if (previous_) return;
  std::fflush(stdout);
  deferred.store(false);
  EndIfInterrupted();
}

Progress::Progress(std::function<std::string()> text) : text_(std::move(text)) {
  if (isatty(STDERR_FILENO) == 1) thread_ = std::thread([this] { Show(); });
}

Progress::~Progress() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  thread_.join();
}

void Progress::Show() {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  std::unique_lock lock(mutex_);
  if (done_.wait_for(lock, seconds(1), [this] { return finished_; })) return;
  do {
    const auto elapsed = duration_cast<seconds>(steady_clock::now() - start).count();
    const auto line = fmt::format("{}kiv: {}... {} s", kClearLine, text_(), elapsed);
    progressShown.store(true);
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) break;
  } while (!done_.wait_for(lock, milliseconds(500), [this] { return finished_; }));
  ClearProgress();
  progressShown.store(false);
}

Wait::Wait(const std::string& what, bool progress) {
  std::fflush(stdout);
  previous_ = deferred.exchange(false);
  EndIfInterrupted();
  if (progress) progress_.emplace([what] { return what; });
}

Wait::~Wait() {
  progress_.reset();
  deferred.store(previous_);
}

}  // namespace kiv::cli
