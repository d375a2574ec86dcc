/*
 * Builds the conflict error and the random pause between retries.
 */
#include "store.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "portal_errors.hpp"

namespace kiv::portal {

TransactionConflict::TransactionConflict(std::string description)
    : Error(PortalError::kStorage, std::string(kPortalSource), std::move(description)) {}

void PauseAfterConflict(int attempt) {
  thread_local std::minstd_rand random{std::random_device{}()};
  // The ceiling doubles from 4 ms: attempts 1 to 4 give 4, 8, 16 and 32, later ones 50 instead of
  // 64.
  int ceiling = std::min(50, 2 << std::min(attempt, 5));
  std::uniform_int_distribution<int> pause(1, ceiling);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
}

}  // namespace kiv::portal
