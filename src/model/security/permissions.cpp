#include "kiv/connection.hpp"
#include "kiv/security.hpp"
#include "model/security/security_access.hpp"

namespace kiv {

void KivPermission::Privilege(std::int32_t value) {
  if (value == privilege_) return;
  privilege_ = static_cast<kivAccessFlags>(value);
  edited_ = true;
}

std::shared_ptr<KivPermissions> KivPermissions::New() {
  return std::make_shared<KivPermissions>(KivPermissions::Token{});
}

std::shared_ptr<KivPermission> KivPermissions::AddFor(const std::shared_ptr<KivLogin>& login,
                                                      std::int32_t access) {
  if (!login) return nullptr;
  auto permission = detail::SecurityAccess::NewPermission();
  detail::SecurityAccess::SetLogin(*permission, login);
  permission->Privilege(access);
  detail::SecurityAccess::SetAdded(*permission, true);
  if (!members_.Add(login->Name(), permission)) return nullptr;
  return permission;
}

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

bool KivPermissions::Remove(const std::string& loginName) {
  const auto permission = members_.Find(loginName);
  if (permission && !detail::SecurityAccess::GetAdded(*permission))
    removedLogins_.push_back(loginName);
  return members_.Remove(loginName);
}

std::shared_ptr<KivPermission> KivPermissions::AddLoaded(std::int32_t loginId,
                                                         std::int32_t privilege) {
  auto permission = AddByID(loginId, privilege);
  if (permission) {
    detail::SecurityAccess::SetAdded(*permission, false);
    detail::SecurityAccess::SetEdited(*permission, false);
  }
  return permission;
}

bool KivPermissions::AnyEdited() const {
  for (const auto& permission : members_) {
    if (detail::SecurityAccess::GetEdited(*permission)) return true;
  }
  return false;
}

void KivPermissions::SetAllEdited(bool flag) {
  for (const auto& permission : members_) detail::SecurityAccess::SetEdited(*permission, flag);
}

bool KivPermissions::AnyAdded() const {
  for (const auto& permission : members_) {
    if (detail::SecurityAccess::GetAdded(*permission)) return true;
  }
  return false;
}

void KivPermissions::SetAllAdded(bool flag) {
  for (const auto& permission : members_) detail::SecurityAccess::SetAdded(*permission, flag);
}

}  // namespace kiv
