// Password hashes: libsodium's argon2id in its self-describing text form
// (crypto_pwhash_str), so a hash made at one cost verifies at any setting.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "kivportal.hpp"

namespace kiv::portal {

// Raises kInvalidArgument for an empty password and kStorage when hashing
// fails (out of memory).
std::string HashPassword(std::string_view password, HashCost cost);
// False for a wrong password or a malformed hash; never raises.
bool VerifyPassword(const std::string& hash, std::string_view password);

// Turns at the password hashing, which is slow and takes its memory
// (64 MiB at the interactive cost) on purpose: at most `running` checks at
// once, so that a flood of login attempts leaves the serving threads and
// memory to the calls that need no hash. Callers from addresses without
// failures wait for a turn ahead of the others and are never turned away;
// of the others at most `waiting` wait, and any more are refused at once
// rather than holding a serving thread.
class HashingTurns {
 public:
  HashingTurns(int running, int waiting);

  // Waits for a turn; false (no turn taken) when the caller is suspect and
  // the waiting is full.
  bool Take(bool clean);
  void Give();

 private:
  const int running_;
  const int waiting_;
  std::mutex mutex_;
  std::condition_variable free_;
  int busy_ = 0;
  int cleanWaiting_ = 0;
  int suspectWaiting_ = 0;
};

}  // namespace kiv::portal
