/*
 * Counts login attempts per key and turns the count into a delay. Begin books an admitted attempt
 * as a failure before its outcome is known, so the caller has to report a success through
 * Succeeded. The list keeps the entries in order of admission, the map finds them by key, and one
 * mutex guards both.
 */
#include "login_attempts.hpp"

#include <algorithm>

namespace kiv::portal {

std::chrono::milliseconds BackOffPolicy::DelayAfter(int failures) const {
  if (failures < freeFailures) return std::chrono::milliseconds(0);
  auto delay = firstDelay;
  // With the default policy 5 failures give 250 ms, 6 give 500 ms and 10 give 8000 ms, where the
  // doubling stops.
  for (int i = freeFailures; i < failures && delay < longestDelay; ++i) delay *= 2;
  return std::min(delay, longestDelay);
}

MemoryLoginAttempts::MemoryLoginAttempts(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

LoginAttempts::Admission MemoryLoginAttempts::Begin(const std::string& key, Clock::time_point now,
                                                    const BackOffPolicy& policy) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) {
    if (order_.size() >= capacity_) {
      // The map goes first: its key is a view of the string inside the list entry.
      index_.erase(order_.front().key);
      order_.pop_front();
    }
    order_.push_back(Entry{key, 1, now});
    index_.emplace(order_.back().key, std::prev(order_.end()));
    return {true, now, 0};
  }
  auto& entry = *found->second;
  if (now - entry.last > policy.forgetAfter) entry.failures = 0;
  const int earlier = entry.failures;
  // An attempt stamped before the last one (threads that took the lock in
  // another order) is not refused while attempts are free.
  auto delay = policy.DelayAfter(entry.failures);
  auto at = now;
  if (delay.count() > 0 && now < entry.last + delay) {
    at = entry.last + delay;
    if (at - now > policy.mayWait) return {false, now, earlier};
  }
  ++entry.failures;
  // May lie in the future when the attempt has to wait, so the next one is delayed from that
  // moment.
  entry.last = std::max(entry.last, at);
  order_.splice(order_.end(), order_, found->second);
  return {true, at, earlier};
}

void MemoryLoginAttempts::Succeeded(const std::string& key, bool forget) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return;
  auto entry = found->second;
  if (!forget && --entry->failures > 0) return;
  index_.erase(found);
  order_.erase(entry);
}

std::size_t MemoryLoginAttempts::Size() {
  std::lock_guard lock(mutex_);
  return order_.size();
}

}  // namespace kiv::portal
