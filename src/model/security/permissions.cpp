#include <memory>

#include "kiv/connection.hpp"
#include "kiv/security.hpp"

namespace kiv {

// Only a real change marks the permission edited, so IsEdited and the save's
// change check see nothing after a write of the same flags.
void KivPermission::Privilege(std::int32_t value) {
  if (value == privilege_) return;
  privilege_ = static_cast<kivAccessFlags>(value);
  edited_ = true;
}

std::shared_ptr<KivPermissions> KivPermissions::New() {
  return std::make_shared<KivPermissions>(KivPermissions::Token{});
}

// Keyed by the login's name as the logins list gives it, not as the caller
// spelled it. Marked added: a save sends it, and removing it before then
// leaves no deletion to send.
std::shared_ptr<KivPermission> KivPermissions::AddFor(const std::shared_ptr<KivLogin>& login,
                                                      std::int32_t access) {
  if (!login) return nullptr;
  auto permission = std::make_shared<KivPermission>(KivPermission::Token{});
  permission->SetLogin(login);
  permission->Privilege(access);
  permission->SetAdded(true);
  if (!members_.Add(login->Name(), permission)) return nullptr;
  return permission;
}

// Never raises: a failing logins lookup gives none, like a missing login.
std::shared_ptr<KivPermission> KivPermissions::Add(const std::string& loginName,
                                                   std::int32_t access) {
  try {
    auto connection = connection_.lock();
    auto logins = connection ? connection->Logins() : nullptr;
    return logins ? AddFor(logins->Item(loginName), access) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<KivPermission> KivPermissions::AddByID(std::int32_t loginId,
                                                       std::int32_t privilege) {
  try {
    auto connection = connection_.lock();
    auto logins = connection ? connection->Logins() : nullptr;
    return logins ? AddFor(logins->ItemByID(loginId), privilege) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Only a permission the server holds leaves its login name behind for the
// save's DeletePermission; the name is kept as passed, and the save looks the
// login up by it again.
bool KivPermissions::Remove(const std::string& loginName) {
  const auto permission = members_.Find(loginName);
  if (permission && !permission->GetAdded()) removedLogins_.push_back(loginName);
  return members_.Remove(loginName);
}

// Goes through AddByID, so a row whose login the connection does not list is
// dropped as a caller's would be; both marks are then cleared, since the row
// is what the server already holds.
std::shared_ptr<KivPermission> KivPermissions::AddLoaded(std::int32_t loginId,
                                                         std::int32_t privilege) {
  auto permission = AddByID(loginId, privilege);
  if (permission) {
    permission->SetAdded(false);
    permission->SetEdited(false);
  }
  return permission;
}

bool KivPermissions::AnyEdited() const {
  for (const auto& permission : members_) {
    if (permission->GetEdited()) return true;
  }
  return false;
}

void KivPermissions::SetAllEdited(bool flag) {
  for (const auto& permission : members_) permission->SetEdited(flag);
}

bool KivPermissions::AnyAdded() const {
  for (const auto& permission : members_) {
    if (permission->GetAdded()) return true;
  }
  return false;
}

void KivPermissions::SetAllAdded(bool flag) {
  for (const auto& permission : members_) permission->SetAdded(flag);
}

}  // namespace kiv
