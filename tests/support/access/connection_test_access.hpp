// What tests and benchmarks set on a KivConnection to stand in for opening
// it (a service object, the loaded items and logins, the user, the state),
// and the parsing and password they check. A friend of KivConnection that
// only tests reach: nothing in the library can set a connection's state from
// outside src/model/connection. The library's own access is
// model/connection/connection_access.hpp.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "kiv/connection.hpp"

namespace kiv::detail {

class ConnectionTestAccess {
 public:
  static void SetServerObject(KivConnection& c, PortalServicePtr service) {
    c.service_ = std::move(service);
  }
  static void SetItems(KivConnection& c, std::shared_ptr<KivItems> items) {
    c.items_ = std::move(items);
  }
  static void SetLogins(KivConnection& c, std::shared_ptr<KivLogins> logins) {
    c.logins_ = std::move(logins);
  }
  static void SetUserId(KivConnection& c, std::string userId) { c.userId_ = std::move(userId); }
  static void SetState(KivConnection& c, kivState state) { c.state_ = state; }
  static const std::string& Password(const KivConnection& c) { return c.password_; }
  static std::string ParseConnectionString(KivConnection& c, const std::string& text) {
    return c.ParseConnectionString(text);
  }
};

}  // namespace kiv::detail
