// The daemon's readiness: whether its stores can be reached now. The data
// folder must be a folder, and every PostgreSQL store must answer a query
// on a connection of its own. A check runs at most once a second and one at
// a time; probes in between get the last answer, so that requests for
// /ready cannot make the daemon open connections to its stores at will.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "stores.hpp"

namespace kiv::portal::daemon {

class Readiness {
 public:
  explicit Readiness(Stores stores) : stores_(std::move(stores)) {}
  Readiness(const Readiness&) = delete;
  Readiness& operator=(const Readiness&) = delete;

  // Safe from several threads at once.
  bool operator()();

 private:
  bool Check() const;

  const Stores stores_;
  std::mutex mutex_;  // held by the check that runs
  std::chrono::steady_clock::time_point checked_{};
  std::atomic<bool> ready_{false};
};

}  // namespace kiv::portal::daemon
