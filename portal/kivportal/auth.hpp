// Who is calling: the connection string parsed, the login checked against
// its argon2id hash, and the login's groups and portal-wide rights.
//
// Every refused password login costs one hash verification: an unknown user
// and a user without a password are checked against a stand-in hash of the
// standard cost, made once per process, so the time of a refusal does not
// tell which logins exist. Failed attempts slow further ones down per login
// and client address, per client address, and per login from every address
// together (login_attempts.hpp), and each refusal is reported as one log
// line with the user name, the address and the reason, never the password.
// The login-wide count only spaces checks out, one per step, and an
// attempt from an address without failures waits for the next step rather
// than being refused: guesses from any number of addresses get at most four
// checks a second, and the rightful user still gets in within one step.
// Hashes are checked in turns of their own (password.hpp: HashingTurns).
//
// Successful password checks are remembered in memory, keyed by a keyed
// BLAKE2b hash of the whole connection string (never the string itself)
// together with a hash of the stored password hash, so a changed password
// takes effect at once and a wrong one is checked in full every time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "login_attempts.hpp"
#include "password.hpp"
#include "store.hpp"
#include "wire/connection_string.hpp"

namespace kiv::portal {

using wire::ConnectionFields;
using wire::ParseConnectionString;

struct Caller {
  std::int64_t loginId = 0;
  std::string name;
  // Rights on every element, from the login and its groups.
  std::int32_t systemRights = 0;
};

// The system rights the login's groups give it.
std::int32_t GroupRights(Connection& connection, std::int64_t loginId);
// The login as it is now (its rights from itself and its groups), or nullopt
// when it is no user any more.
std::optional<Caller> CallerNow(Connection& connection, std::int64_t loginId);

struct AuthOptions {
  // The operating-system user whose integrated-security logins are accepted;
  // empty refuses integrated security altogether.
  std::string integratedUser;
  // The cost of the stand-in hash: the cost the passwords are stored with.
  HashCost hashCost = HashCost::Interactive;
  // The failure counts; null keeps them in memory.
  std::shared_ptr<LoginAttempts> attempts;
  // Receives one line per refused login; empty drops them.
  std::function<void(const std::string&)> log;
  // Checks a password against a hash; empty: VerifyPassword.
  std::function<bool(const std::string& hash, std::string_view password)> verify;
};

// The back-off of one login from one address, and of one address for all
// logins (more free failures, as several users may share an address).
inline constexpr BackOffPolicy kLoginBackOff{};
inline constexpr BackOffPolicy kAddressBackOff{.freeFailures = 20};
// One login from every address together: after its free failures, one
// checked attempt per step (250 ms), never longer.
inline constexpr BackOffPolicy kEveryAddressBackOff{.freeFailures = 5,
                                                    .firstDelay = std::chrono::milliseconds(250),
                                                    .longestDelay = std::chrono::milliseconds(250)};

class Authenticator {
 public:
  explicit Authenticator(AuthOptions options);

  // The caller, or nullopt when the login is refused: unknown user, a group,
  // no password set, a wrong password, integrated security not allowed, or
  // too many failed attempts just before. clientAddress: where the call came
  // from (wire::CallContext).
  std::optional<Caller> Authenticate(Connection& connection, std::string_view connectionString,
                                     const ConnectionFields& fields,
                                     std::string_view clientAddress);

 private:
  struct CacheEntry {
    std::int64_t loginId;
    std::string storedHashDigest;
  };
  std::string Digest(std::string_view text) const;
  bool Remembered(std::string_view connectionString, std::int64_t loginId,
                  const std::string& storedHash);
  void Remember(std::string_view connectionString, std::int64_t loginId,
                const std::string& storedHash);
  // While alive, no other login with the same connection string is being
  // checked: identical logins sent together (a display opening several
  // connections at once) wait for the first one's check and then find it
  // remembered, instead of each counting as an attempt of the back-off.
  class CheckTurn {
   public:
    CheckTurn(Authenticator& owner, std::string key);
    ~CheckTurn();
    CheckTurn(const CheckTurn&) = delete;
    CheckTurn& operator=(const CheckTurn&) = delete;

   private:
    Authenticator& owner_;
    std::string key_;
  };
  std::nullopt_t Refuse(const ConnectionFields& fields, std::string_view clientAddress,
                        std::string_view reason) const;

  AuthOptions options_;
  std::string standInHash_;
  std::string key_;
  std::mutex mutex_;
  std::unordered_map<std::string, CacheEntry> verified_;
  std::condition_variable checkDone_;
  std::unordered_set<std::string> checking_;  // digests of connection strings
  HashingTurns hashing_;
};

}  // namespace kiv::portal
