#include "auth.hpp"

#include <sodium.h>

#include "password.hpp"

namespace kiv::portal {
namespace {

constexpr std::size_t kMaxCacheEntries = 4096;

// Spends on an unknown user the time a known one costs: a verification
// against a stored hash of the same database (the outcome is ignored).
void SpendVerification(SqliteConnection& connection, const std::string& password) {
  auto& any = connection.Prepare(
      "SELECT password_hash FROM logins WHERE password_hash IS NOT NULL LIMIT 1");
  std::string hash = any.Step() ? any.Text(0) : std::string();
  any.Reset();
  if (!hash.empty()) VerifyPassword(hash, password);
}

}  // namespace

std::optional<ConnectionFields> ParseConnectionString(std::string_view text) {
  std::size_t first = text.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t third = text.find(',', second + 1);
  if (third == std::string_view::npos) return std::nullopt;
  ConnectionFields fields;
  fields.server = text.substr(0, first);
  fields.user = text.substr(first + 1, second - first - 1);
  fields.integrated = text.substr(second + 1, third - second - 1) == "1";
  fields.password = text.substr(third + 1);
  return fields;
}

Authenticator::Authenticator(std::string integratedUser)
    : integratedUser_(std::move(integratedUser)) {
  if (sodium_init() < 0) return;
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

std::optional<Caller> Authenticator::Authenticate(SqliteConnection& connection,
                                                  std::string_view connectionString,
                                                  const ConnectionFields& fields) {
  auto& login = connection.Prepare(
      "SELECT id, name, password_hash, integrated, system_rights FROM logins "
      "WHERE name = ?1 AND is_group = 0");
  login.Bind(1, fields.user);
  if (!login.Step()) {
    login.Reset();
    if (!fields.integrated) SpendVerification(connection, fields.password);
    return std::nullopt;
  }
  Caller caller;
  caller.loginId = login.Int(0);
  caller.name = login.Text(1);
  std::string storedHash = login.IsNull(2) ? std::string() : login.Text(2);
  bool integratedAllowed = login.Int(3) != 0;
  caller.systemRights = static_cast<std::int32_t>(login.Int(4));
  login.Reset();

  if (fields.integrated) {
    if (integratedUser_.empty() || !integratedAllowed || fields.user != integratedUser_) {
      return std::nullopt;
    }
  } else {
    if (storedHash.empty()) return std::nullopt;
    auto key = Digest(connectionString);
    auto storedDigest = Digest(storedHash);
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      auto found = verified_.find(key);
      known = found != verified_.end() && found->second.loginId == caller.loginId &&
              found->second.storedHashDigest == storedDigest;
    }
    if (!known) {
      if (!VerifyPassword(storedHash, fields.password)) return std::nullopt;
      std::lock_guard lock(mutex_);
      if (verified_.size() >= kMaxCacheEntries) verified_.clear();
      verified_[key] = CacheEntry{caller.loginId, storedDigest};
    }
  }

  auto& groups = connection.Prepare(
      "SELECT l.system_rights FROM memberships m JOIN logins l ON l.id = m.group_id "
      "WHERE m.member_id = ?1");
  groups.Bind(1, caller.loginId);
  while (groups.Step()) caller.systemRights |= static_cast<std::int32_t>(groups.Int(0));
  return caller;
}

}  // namespace kiv::portal
