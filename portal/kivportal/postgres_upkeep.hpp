// The samples' partitions kept ahead while a daemon runs. A database's
// partitions are made for the current span of time and the next two when
// its store is opened; as time moves on, the first call after an hour has
// passed starts an upkeep on a thread of its own (the call does not wait
// for it): the partitions of the span the clock is in and of the next two
// are made, and rows the default partition holds for spans without a
// partition are moved into new ones. Daemons on one database take turns (a
// lock of the samples table that writers of samples do not wait for).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kivportal.hpp"

namespace kiv::portal {

inline constexpr std::int64_t kPartitionUpkeepEvery = 3600;  // seconds

// The time upkeep goes by, in seconds since 1970 (UTC): the system clock,
// or clock while one is set (tests move it on); empty sets the system's.
void SetPartitionClock(std::function<std::int64_t()> clock);
std::int64_t PartitionClockNow();

class PartitionUpkeep {
 public:
  // Of the PostgreSQL database at uri, whose partitions were made just now.
  PartitionUpkeep(std::string uri, Durability durability);
  // Waits for an upkeep under way.
  ~PartitionUpkeep();
  PartitionUpkeep(const PartitionUpkeep&) = delete;
  PartitionUpkeep& operator=(const PartitionUpkeep&) = delete;

  // On the call path: starts an upkeep when one is due and none is under
  // way, and returns at once.
  void Poke();

 private:
  void Run(std::int64_t now);

  std::string uri_;
  Durability durability_;
  std::atomic<std::int64_t> due_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;  // over worker_
  std::thread worker_;
};

}  // namespace kiv::portal
