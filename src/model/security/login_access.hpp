// What the connection reaches of KivLogins: making its logins list and
// linking it to the connection. A friend of KivLogins; KivLogins builds its
// logins as KivLogin's friend.
#pragma once

#include <memory>

#include "kiv/security.hpp"

namespace kiv::detail {

class LoginAccess {
 public:
  static std::shared_ptr<KivLogins> NewLogins() { return KivLogins::New(); }
  static void SetConnection(KivLogins& logins, const std::shared_ptr<KivConnection>& connection) {
    logins.SetConnection(connection);
  }
};

}  // namespace kiv::detail
