/*
 * Offers each thread its current parking slot through nested scopes, and passes woken call numbers
 * between threads under a lock.
 */
#include "rpc/parked_calls.hpp"

#include <utility>

namespace kiv::portal {
namespace {
thread_local wire::ParkingSlot* current = nullptr;
}  // namespace

wire::ParkingSlot* CurrentParkingSlot() {
  return current;
}

ParkingScope::ParkingScope(wire::ParkingSlot* slot) : previous_(current) {
  current = slot;
}

ParkingScope::~ParkingScope() {
  // Puts back the outer scope's slot, so scopes must end in reverse order.
  current = previous_;
}

void WakeQueue::Push(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Checked under the lock, so wake_ is never called after Close returns.
  if (closed_) return;
  woken_.push_back(id);
  wake_();
}

std::deque<std::uint64_t> WakeQueue::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(woken_, {});
}

void WakeQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  woken_.clear();
}

}  // namespace kiv::portal
