// Password hashes: libsodium's argon2id in its self-describing text form
// (crypto_pwhash_str), so a hash made at one cost verifies at any setting.
#pragma once

#include <string>
#include <string_view>

namespace kiv::portal {

enum class HashCost {
  Interactive,  // the default: crypto_pwhash_*_INTERACTIVE
  Moderate,     // crypto_pwhash_*_MODERATE
  Minimum,      // crypto_pwhash_*_MIN: for tests only
};

// Raises kInvalidArgument for an empty password and kStorage when hashing
// fails (out of memory).
std::string HashPassword(std::string_view password, HashCost cost);
// False for a wrong password or a malformed hash; never raises.
bool VerifyPassword(const std::string& hash, std::string_view password);

}  // namespace kiv::portal
