// The library's own way into KivConnection's private members: the service
// object, the change events the elements raise, and the state the tests set
// up. The only friend of KivConnection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/connection.hpp"

namespace kiv::detail {

class ConnectionAccess {
 public:
  // --- service object -------------------------------------------------------
  static PortalServicePtr ServerObject(const KivConnection& c) { return c.ServerObject(); }
  static PortalService& RequireServerObject(const KivConnection& c) {
    return c.RequireServerObject();
  }
  static void SetServerObject(KivConnection& c, PortalServicePtr service) {
    c.service_ = std::move(service);
  }

  // --- owned objects and settings -------------------------------------------
  // The stored connection string itself: the service takes it by reference.
  static std::string& ConnectionString(KivConnection& c) { return c.connectionString_; }
  static void SetItems(KivConnection& c, std::shared_ptr<KivItems> items) {
    c.items_ = std::move(items);
  }
  static void SetLogins(KivConnection& c, std::shared_ptr<KivLogins> logins) {
    c.logins_ = std::move(logins);
  }
  static void SetUserId(KivConnection& c, std::string userId) { c.userId_ = std::move(userId); }
  static const std::string& Password(const KivConnection& c) { return c.password_; }
  static void SetState(KivConnection& c, kivState state) { c.state_ = state; }
  static std::string ParseConnectionString(KivConnection& c, const std::string& text) {
    return c.ParseConnectionString(text);
  }

  // --- events ---------------------------------------------------------------
  static void RaiseItemAdded(KivConnection& c, std::int32_t itemId) { c.RaiseItemAdded(itemId); }
  static void RaiseItemDeleted(KivConnection& c, std::int32_t itemId) {
    c.RaiseItemDeleted(itemId);
  }
  static void RaiseItemUpdated(KivConnection& c, std::int32_t itemId) {
    c.RaiseItemUpdated(itemId);
  }
  static void RaiseAttributeAdded(KivConnection& c, std::int32_t attributeId, std::int32_t itemId) {
    c.RaiseAttributeAdded(attributeId, itemId);
  }
  static void RaiseAttributeDeleted(KivConnection& c, std::int32_t attributeId,
                                    std::int32_t itemId) {
    c.RaiseAttributeDeleted(attributeId, itemId);
  }
  static void RaiseAttributeUpdated(KivConnection& c, std::int32_t attributeId,
                                    std::int32_t itemId) {
    c.RaiseAttributeUpdated(attributeId, itemId);
  }
};

}  // namespace kiv::detail
