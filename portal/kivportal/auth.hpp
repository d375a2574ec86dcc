// Who is calling: the connection string parsed, the login checked against
// its argon2id hash, and the login's groups and portal-wide rights.
//
// Successful password checks are remembered in memory, keyed by a keyed
// BLAKE2b hash of the whole connection string (never the string itself)
// together with a hash of the stored password hash, so a changed password
// takes effect at once and a wrong one is checked in full every time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqlite.hpp"

namespace kiv::portal {

struct ConnectionFields {
  std::string server;
  std::string user;
  bool integrated = false;
  std::string password;
};

// Four fields split at the first three commas; the password keeps any
// further commas. nullopt when there are fewer than three commas.
std::optional<ConnectionFields> ParseConnectionString(std::string_view text);

struct Caller {
  std::int64_t loginId = 0;
  std::string name;
  // Rights on every element, from the login and its groups.
  std::int32_t systemRights = 0;
};

class Authenticator {
 public:
  // integratedUser: the operating-system user whose integrated-security
  // logins are accepted; empty refuses integrated security altogether.
  explicit Authenticator(std::string integratedUser);

  // The caller, or nullopt when the login is refused: unknown user, a group,
  // no password set, a wrong password, integrated security not allowed.
  std::optional<Caller> Authenticate(SqliteConnection& connection,
                                     std::string_view connectionString,
                                     const ConnectionFields& fields);

 private:
  struct CacheEntry {
    std::int64_t loginId;
    std::string storedHashDigest;
  };
  std::string Digest(std::string_view text) const;

  std::string integratedUser_;
  std::string key_;
  std::mutex mutex_;
  std::unordered_map<std::string, CacheEntry> verified_;
};

}  // namespace kiv::portal
