// Password hashes: libsodium's argon2id in its self-describing text form
// (crypto_pwhash_str), so a hash made at one cost verifies at any setting.
#pragma once

#include <string>
#include <string_view>

#include "kivportal.hpp"

namespace kiv::portal {

// Raises kInvalidArgument for an empty password and kStorage when hashing
// fails (out of memory).
std::string HashPassword(std::string_view password, HashCost cost);
// False for a wrong password or a malformed hash; never raises.
bool VerifyPassword(const std::string& hash, std::string_view password);

}  // namespace kiv::portal
