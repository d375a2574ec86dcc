/*
 * Hashes and checks passwords with libsodium, and limits how many threads do so at once. A thread
 * calls Take before the slow work and Give after it, exactly once for each Take that returned
 * true.
 */
#include "password.hpp"

#include <sodium.h>

#include <algorithm>

#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

void InitSodium() {
  // A function-local static, so concurrent first calls run sodium_init once and share its result.
  static const int result = sodium_init();
  if (result < 0) RaisePortal(PortalError::kStorage, "The crypto library cannot start");
}

}  // namespace

std::string HashPassword(std::string_view password, HashCost cost) {
  InitSodium();
  if (password.empty()) RaisePortal(PortalError::kInvalidArgument, "The password is empty");
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (cost == HashCost::Moderate) {
    ops = crypto_pwhash_OPSLIMIT_MODERATE;
    mem = crypto_pwhash_MEMLIMIT_MODERATE;
  } else if (cost == HashCost::Minimum) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    RaisePortal(PortalError::kStorage, "The password cannot be hashed");
  }
  return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  InitSodium();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

HashingTurns::HashingTurns(int running, int waiting)
    : running_(std::max(1, running)), waiting_(std::max(0, waiting)) {}

bool HashingTurns::Take(bool clean) {
  std::unique_lock lock(mutex_);
  auto mayGo = [&] { return busy_ < running_ && (clean || cleanWaiting_ == 0); };
  // A suspect that arrives while others wait has to pass the limit even if a turn is free. With
  // waiting_ at 0 and every turn busy, it is refused at once.
  if (!mayGo() || (!clean && suspectWaiting_ > 0)) {
    if (!clean && suspectWaiting_ >= waiting_) return false;
    auto& waiters = clean ? cleanWaiting_ : suspectWaiting_;
    ++waiters;
    free_.wait(lock, mayGo);
    --waiters;
  }
  ++busy_;
  return true;
}

void HashingTurns::Give() {
  {
    std::lock_guard lock(mutex_);
    --busy_;
  }
  // Wakes all, since a single wake-up could reach a suspect that must stand back for a clean
  // waiter.
  free_.notify_all();
}

}  // namespace kiv::portal
