// What tests reach of the security classes beyond the library's accessors:
// logins added as the server would list them, and each permission's edit and
// add flags. A friend of the four classes that only tests reach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/security.hpp"
#include "model/security/login_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv::detail {

class SecurityTestAccess : public LoginAccess, public PermissionAccess {
 public:
  using LoginAccess::SetConnection;
  using PermissionAccess::SetConnection;

  static std::shared_ptr<KivLogin> AddLogin(KivLogins& logins, std::int32_t id, std::string name,
                                            std::string description, bool isGroup) {
    return logins.AddLogin(id, std::move(name), std::move(description), isGroup);
  }
  static bool GetEdited(const KivPermission& p) { return p.GetEdited(); }
  static bool GetAdded(const KivPermission& p) { return p.GetAdded(); }
};

}  // namespace kiv::detail
