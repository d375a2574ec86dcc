// What the rest of the model reaches of the security classes: the
// connection makes and links its logins (and KivLogins its logins with their
// fields), the item and attribute code makes, fills and saves permission
// sets (their edit and add flags, the removed logins a save sends).
// KivPermissions reaches KivPermission as its friend.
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

  // --- KivPermission --------------------------------------------------------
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
