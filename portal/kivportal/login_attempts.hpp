// The back-off of failed logins. Failures are counted under keys (one login
// from one client address; one client address for every login; one login
// from every address); after a few free failures under a key, its next
// attempt is refused unchecked until a delay after its last failure has
// passed, and the delay doubles with every further failure up to the
// policy's longest. An attempt that may wait (BackOffPolicy::mayWait) takes
// the first moment the delay allows instead, when that is near enough, and
// keeps it from every other attempt under the key.
//
// LoginAttempts is the store of the counts. The in-memory store serves one
// process; a store shared by several daemons (a database table) can take its
// place, provided each call is atomic.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::portal {

struct BackOffPolicy {
  // Failures under a key that cost no wait.
  int freeFailures = 5;
  // The wait after the first failure beyond the free ones; it doubles with
  // each further failure up to longestDelay.
  std::chrono::milliseconds firstDelay{250};
  std::chrono::milliseconds longestDelay{8000};
  // A key's failures are forgotten once it has had none for this long.
  std::chrono::milliseconds forgetAfter{std::chrono::minutes(15)};
  // An attempt within the delay is let through at the delay's end when that
  // is at most this far off (zero: refused).
  std::chrono::milliseconds mayWait{0};

  // The wait after `failures` failures (zero while they are free).
  std::chrono::milliseconds DelayAfter(int failures) const;
};

class LoginAttempts {
 public:
  // Wall-clock time, so that daemons sharing a store agree on it.
  using Clock = std::chrono::system_clock;

  // What Begin decided about one attempt.
  struct Admission {
    bool admitted = false;
    // When the attempt may be checked: now, or a moment within the policy's
    // mayWait that it has taken.
    Clock::time_point at;
    // The key's failures before this attempt (0: none, or forgotten).
    int earlierFailures = 0;
    explicit operator bool() const { return admitted; }
  };

  virtual ~LoginAttempts() = default;
  // Whether an attempt under key may be checked: not before the policy's
  // delay after the key's last failure. An attempt let through counts as a
  // failure at once, so that attempts sent together cannot all slip
  // through; Succeeded takes it back.
  virtual Admission Begin(const std::string& key, Clock::time_point now,
                          const BackOffPolicy& policy) = 0;
  // The attempt Begin let through under key succeeded. forget drops every
  // failure of the key; otherwise only the attempt's own count goes.
  virtual void Succeeded(const std::string& key, bool forget) = 0;
};

// The counts in this process's memory, for at most `capacity` keys: when it
// is full, the key whose last failure is oldest makes room.
class MemoryLoginAttempts final : public LoginAttempts {
 public:
  explicit MemoryLoginAttempts(std::size_t capacity = 10'000);

  Admission Begin(const std::string& key, Clock::time_point now,
                  const BackOffPolicy& policy) override;
  void Succeeded(const std::string& key, bool forget) override;
  // The keys held now.
  std::size_t Size();

 private:
  struct Entry {
    std::string key;
    int failures = 0;
    Clock::time_point last;
  };
  using Order = std::list<Entry>;

  std::size_t capacity_;
  std::mutex mutex_;
  Order order_;  // least recent failure first
  std::unordered_map<std::string_view, Order::iterator> index_;
};

}  // namespace kiv::portal
