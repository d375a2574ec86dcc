// The library's own way into the private members of the security classes:
// logins as the server lists them, loaded permissions, their edit and add
// flags and the removed logins a save sends. The only friend of KivLogin,
// KivLogins, KivPermission and KivPermissions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/security.hpp"

namespace kiv::detail {

class SecurityAccess {
 public:
  // --- KivLogin, KivLogins --------------------------------------------------
  static std::shared_ptr<KivLogin> NewLogin(std::int32_t id, std::string name,
                                            std::string description, bool isGroup) {
    auto login = std::make_shared<KivLogin>(KivLogin::Token{});
    login->id_ = id;
    login->name_ = std::move(name);
    login->description_ = std::move(description);
    login->isGroup_ = isGroup;
    return login;
  }
  static std::shared_ptr<KivLogins> NewLogins() { return KivLogins::New(); }
  static void SetConnection(KivLogins& logins, const std::shared_ptr<KivConnection>& connection) {
    logins.SetConnection(connection);
  }
  static std::shared_ptr<KivLogin> AddLogin(KivLogins& logins, std::int32_t id, std::string name,
                                            std::string description, bool isGroup) {
    return logins.AddLogin(id, std::move(name), std::move(description), isGroup);
  }

  // --- KivPermission --------------------------------------------------------
  static std::shared_ptr<KivPermission> NewPermission() {
    return std::make_shared<KivPermission>(KivPermission::Token{});
  }
  static void SetLogin(KivPermission& p, std::shared_ptr<KivLogin> login) {
    p.SetLogin(std::move(login));
  }
  static bool GetEdited(const KivPermission& p) { return p.GetEdited(); }
  static void SetEdited(KivPermission& p, bool flag) { p.SetEdited(flag); }
  static bool GetAdded(const KivPermission& p) { return p.GetAdded(); }
  static void SetAdded(KivPermission& p, bool flag) { p.SetAdded(flag); }

  // --- KivPermissions -------------------------------------------------------
  static std::shared_ptr<KivPermissions> NewPermissions() { return KivPermissions::New(); }
  static void SetConnection(KivPermissions& permissions,
                            const std::shared_ptr<KivConnection>& connection) {
    permissions.SetConnection(connection);
  }
  static std::shared_ptr<KivPermission> AddLoaded(KivPermissions& permissions, std::int32_t loginId,
                                                  std::int32_t privilege) {
    return permissions.AddLoaded(loginId, privilege);
  }
  static void Clear(KivPermissions& permissions) { permissions.Clear(); }
  static std::vector<std::string>& GetRemovedLogins(KivPermissions& permissions) {
    return permissions.GetRemovedLogins();
  }
  static bool AnyEdited(const KivPermissions& permissions) { return permissions.AnyEdited(); }
  static bool AnyAdded(const KivPermissions& permissions) { return permissions.AnyAdded(); }
  static void SetAllEdited(KivPermissions& permissions, bool flag) {
    permissions.SetAllEdited(flag);
  }
  static void SetAllAdded(KivPermissions& permissions, bool flag) { permissions.SetAllAdded(flag); }
};

}  // namespace kiv::detail
