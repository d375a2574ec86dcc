// What the model's other families (elements, security, icons) may reach of
// KivConnection's private members: its service object, the stored connection
// string the service takes by reference, and the change events they raise.
// Nothing here sets the connection's state; the connection string is the one
// the public let sets too, written back by service calls that return one.
#pragma once

#include <cstdint>
#include <string>

#include "kiv/connection.hpp"

namespace kiv::detail {

class ConnectionAccess {
 public:
  // --- service object -------------------------------------------------------
  static PortalServicePtr ServerObject(const KivConnection& c) { return c.ServerObject(); }
  static PortalService& RequireServerObject(const KivConnection& c) {
    return c.RequireServerObject();
  }

  // A service object of the subscription's own (its collecting thread's
  // channel).
  static PortalServicePtr CreateSubscriptionService(const KivConnection& c) {
    return c.CreateSubscriptionService();
  }

  // --- connection string ----------------------------------------------------
  // The stored connection string itself: service calls take it by reference,
  // and a text the service leaves there becomes the connection's.
  static std::string& ConnectionString(KivConnection& c) { return c.connectionString_; }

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
