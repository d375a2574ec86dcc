// What the item and attribute code reaches of KivPermissions: making and
// linking a permission set, filling it from the server's rows, emptying it,
// and the edit and add flags and removed logins a save sends and clears.
// A friend of KivPermissions; KivPermissions reaches KivPermission as its
// friend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/security.hpp"

namespace kiv::detail {

class PermissionAccess {
 public:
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
