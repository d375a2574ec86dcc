#include "auth.hpp"

#include <sodium.h>

#include <array>
#include <thread>

#include "core/log_text.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

constexpr std::size_t kMaxCacheEntries = 4096;
// Password checks at once, and checks from addresses with failures that may
// wait for a turn.
constexpr int kHashingAtOnce = 2;
constexpr int kSuspectHashingWaits = 2;

// The stand-in hash of a cost: a hash of a random password, made once per
// process (making one costs as much as a verification).
const std::string& StandInHash(HashCost cost) {
  // One slot per cost, indexed by the enum's number; at() raises for a number of 3 or more, so a
  // further cost needs larger arrays.
  static std::array<std::once_flag, 3> made;
  static std::array<std::string, 3> hashes;
  auto index = static_cast<std::size_t>(cost);
  std::call_once(made.at(index), [&] {
    std::array<unsigned char, 32> secret;
    randombytes_buf(secret.data(), secret.size());
    char text[sizeof(secret) * 2 + 1];
    sodium_bin2hex(text, sizeof(text), secret.data(), secret.size());
    hashes[index] = HashPassword(text, cost);
  });
  return hashes[index];
}

// A fixed-size key for the attempt counts, the same in every process (so
// that a shared store can use it), which holds no user name in memory.
std::string AttemptKey(std::string_view kind, std::initializer_list<std::string_view> parts) {
  // The zero byte before each part keeps the boundaries: "ab","c" and "a","bc" would otherwise
  // give the same key.
  std::string text(kind);
  for (auto part : parts) {
    text.push_back('\0');
    text.append(part);
  }
  unsigned char digest[16];
  crypto_generichash(digest, sizeof(digest), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  // The kind stays readable in front of 32 hex digits, two for each of the 16 digest bytes.
  std::string key(std::string(kind) + ":");
  char hex[sizeof(digest) * 2 + 1];
  sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
  return key + hex;
}

// Login names compare without regard to (ASCII) letter case.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Authenticator::Authenticator(AuthOptions options)
    : options_(std::move(options)), hashing_(kHashingAtOnce, kSuspectHashingWaits) {
  if (sodium_init() < 0) RaisePortal(PortalError::kStorage, "The crypto library cannot start");
  if (!options_.attempts) options_.attempts = std::make_shared<MemoryLoginAttempts>();
  if (!options_.verify) options_.verify = VerifyPassword;
  standInHash_ = StandInHash(options_.hashCost);
  key_.resize(crypto_generichash_KEYBYTES);
  randombytes_buf(key_.data(), key_.size());
}

std::string Authenticator::Digest(std::string_view text) const {
  std::string out(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  return out;
}

bool Authenticator::Remembered(std::string_view connectionString, std::int64_t loginId,
                               const std::string& storedHash) {
  // Both digests are computed before the lock is taken, which keeps the locked part to a lookup.
  auto key = Digest(connectionString);
  auto storedDigest = Digest(storedHash);
  std::lock_guard lock(mutex_);
  auto found = verified_.find(key);
  // Comparing the stored hash makes an entry lapse by itself: once the password is changed in the
  // database, the digest differs and the old entry no longer counts.
  return found != verified_.end() && found->second.loginId == loginId &&
         found->second.storedHashDigest == storedDigest;
}

void Authenticator::Remember(std::string_view connectionString, std::int64_t loginId,
                             const std::string& storedHash) {
  auto key = Digest(connectionString);
  auto storedDigest = Digest(storedHash);
  std::lock_guard lock(mutex_);
  // A full cache is emptied whole: with 4096 entries, the next call leaves just one. The cost is
  // one more verification for each login dropped.
  if (verified_.size() >= kMaxCacheEntries) verified_.clear();
  verified_[key] = CacheEntry{loginId, storedDigest};
}

Authenticator::CheckTurn::CheckTurn(Authenticator& owner, std::string key)
    : owner_(owner), key_(std::move(key)) {
  std::unique_lock lock(owner_.mutex_);
  // The wait and the insert happen under one lock, so two threads cannot both find the key free
  // and enter.
  owner_.checkDone_.wait(lock, [this] { return owner_.checking_.count(key_) == 0; });
  owner_.checking_.insert(key_);
}

Authenticator::CheckTurn::~CheckTurn() {
  {
    std::lock_guard lock(owner_.mutex_);
    owner_.checking_.erase(key_);
  }
  // Waiters may be waiting for different keys, so all are woken; waking just one could pick a
  // thread whose key is still taken.
  owner_.checkDone_.notify_all();
}

std::nullopt_t Authenticator::Refuse(const ConnectionFields& fields, std::string_view clientAddress,
                                     std::string_view reason) const {
  if (options_.log) {
    options_.log("login refused: user " + detail::QuotedForLog(fields.user) + " of " +
                 detail::QuotedForLog(fields.server) + " from " +
                 detail::QuotedForLog(clientAddress) + ": " + std::string(reason));
  }
  return std::nullopt;
}

std::optional<Caller> Authenticator::Authenticate(Connection& connection,
                                                  std::string_view connectionString,
                                                  const ConnectionFields& fields,
                                                  std::string_view clientAddress) {
  auto& login = connection.Prepare(
      "SELECT id, name, password_hash, integrated, system_rights FROM logins "
      "WHERE name = ?1 AND is_group = 0");
  login.Bind(1, fields.user);
  bool known = login.Step();
  Caller caller;
  std::string storedHash;
  bool integratedAllowed = false;
  if (known) {
    caller.loginId = login.Int(0);
    caller.name = login.Text(1);
    storedHash = login.IsNull(2) ? std::string() : login.Text(2);
    integratedAllowed = login.Int(3) != 0;
    caller.systemRights = static_cast<std::int32_t>(login.Int(4));
  }
  login.Reset();

  if (fields.integrated) {
    // No secret to guess: the process user either matches or not.
    if (options_.integratedUser.empty()) {
      return Refuse(fields, clientAddress, "integrated security is not accepted");
    }
    if (!known) return Refuse(fields, clientAddress, "unknown user");
    if (!integratedAllowed || fields.user != options_.integratedUser) {
      return Refuse(fields, clientAddress, "integrated security is not allowed for this login");
    }
  } else if (!known || storedHash.empty() ||
             !Remembered(connectionString, caller.loginId, storedHash)) {
    CheckTurn turn(*this, Digest(connectionString));
    // Another check of the same login may have finished while this one waited.
    if (!known || storedHash.empty() || !Remembered(connectionString, caller.loginId, storedHash)) {
      auto& attempts = *options_.attempts;
      auto now = LoginAttempts::Clock::now();
      const auto user = LowerAscii(fields.user);
      auto loginKey = AttemptKey("login", {fields.server, user, clientAddress});
      auto addressKey = AttemptKey("address", {clientAddress});
      auto everyKey = AttemptKey("every", {fields.server, user});
      auto fromLogin = attempts.Begin(loginKey, now, kLoginBackOff);
      if (!fromLogin)
        return Refuse(fields, clientAddress, "too many failed attempts for this login");
      auto fromAddress = attempts.Begin(addressKey, now, kAddressBackOff);
      // Attempts refused unchecked count as none.
      auto takeBack = [&](std::initializer_list<const std::string*> keys) {
        for (const auto* key : keys) attempts.Succeeded(*key, false);
      };
      if (!fromAddress) {
        takeBack({&loginKey});
        return Refuse(fields, clientAddress, "too many failed attempts from this address");
      }
      const bool clean = fromLogin.earlierFailures == 0 && fromAddress.earlierFailures == 0;
      auto everyPolicy = kEveryAddressBackOff;
      if (clean) everyPolicy.mayWait = everyPolicy.firstDelay;
      auto fromEvery = attempts.Begin(everyKey, now, everyPolicy);
      if (!fromEvery) {
        // This one counts for its address: an address refused here is no
        // longer one without failures, so that many guessing addresses
        // cannot keep taking the next step ahead of the rightful user.
        takeBack({&loginKey});
        return Refuse(fields, clientAddress,
                      "too many failed attempts for this login from all addresses");
      }
      if (fromEvery.at > now) std::this_thread::sleep_for(fromEvery.at - now);
      if (!hashing_.Take(clean)) {
        takeBack({&loginKey, &addressKey, &everyKey});
        return Refuse(fields, clientAddress, "too many logins are being checked");
      }
      bool verified = false;
      {
        struct Turn {
          HashingTurns& turns;
          ~Turn() { turns.Give(); }
        } turn{hashing_};
        // The same verification whatever is wrong, so refusals cost the same.
        verified = options_.verify(known && !storedHash.empty() ? storedHash : standInHash_,
                                   fields.password);
      }
      if (!known || storedHash.empty()) {
        return Refuse(fields, clientAddress, known ? "no password set" : "unknown user");
      }
      if (!verified) return Refuse(fields, clientAddress, "wrong password");
      // A success forgets the failures of its login from its address, but
      // not those of the address for other logins, nor those of the login
      // from elsewhere.
      attempts.Succeeded(loginKey, true);
      takeBack({&addressKey, &everyKey});
      Remember(connectionString, caller.loginId, storedHash);
    }
  }

  caller.systemRights |= GroupRights(connection, caller.loginId);
  return caller;
}

std::int32_t GroupRights(Connection& connection, std::int64_t loginId) {
  auto& groups = connection.Prepare(
      "SELECT l.system_rights FROM memberships m JOIN logins l ON l.id = m.group_id "
      "WHERE m.member_id = ?1");
  groups.Bind(1, loginId);
  std::int32_t rights = 0;
  while (groups.Step()) rights |= static_cast<std::int32_t>(groups.Int(0));
  return rights;
}

std::optional<Caller> CallerNow(Connection& connection, std::int64_t loginId) {
  auto& login =
      connection.Prepare("SELECT name, system_rights FROM logins WHERE id = ?1 AND is_group = 0");
  login.Bind(1, loginId);
  std::optional<Caller> caller;
  if (login.Step()) {
    caller = Caller{loginId, login.Text(0), static_cast<std::int32_t>(login.Int(1))};
  }
  login.Reset();
  if (caller) caller->systemRights |= GroupRights(connection, loginId);
  return caller;
}

}  // namespace kiv::portal
