// Library objects as the library's own loaders leave them, built through the
// accessors in src/ that the library itself uses: a connection attached to a
// service, items and attributes already loaded, tree links, permission sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"
#include "model/connection/connection_access.hpp"
#include "model/icons/icon_access.hpp"
#include "support/access/attribute_test_access.hpp"
#include "support/access/connection_test_access.hpp"
#include "support/access/item_test_access.hpp"
#include "support/access/parameter_test_access.hpp"
#include "support/access/security_test_access.hpp"

namespace kiv::testing {

// --- connection ---------------------------------------------------------------

// The connection talks to service with that connection string and user, as
// if it had been opened.
inline void Attach(KivConnection& connection, PortalServicePtr service,
                   const std::string& connectionString, const std::string& userId) {
  detail::ConnectionTestAccess::SetServerObject(connection, std::move(service));
  detail::ConnectionAccess::ConnectionString(connection) = connectionString;
  detail::ConnectionTestAccess::SetUserId(connection, userId);
}

// Raises each of the six change events once: item 1 added, 2 deleted, 3
// updated; attribute 4 of item 40 added, 5 of 50 deleted, 6 of 60 updated.
inline void RaiseAllChangeEvents(KivConnection& c) {
  detail::ConnectionAccess::RaiseItemAdded(c, 1);
  detail::ConnectionAccess::RaiseItemDeleted(c, 2);
  detail::ConnectionAccess::RaiseItemUpdated(c, 3);
  detail::ConnectionAccess::RaiseAttributeAdded(c, 4, 40);
  detail::ConnectionAccess::RaiseAttributeDeleted(c, 5, 50);
  detail::ConnectionAccess::RaiseAttributeUpdated(c, 6, 60);
}

// The connection's logins collection, empty.
inline std::shared_ptr<KivLogins> NewLogins(const KivConnectionPtr& connection) {
  auto logins = detail::SecurityTestAccess::NewLogins();
  detail::SecurityTestAccess::SetConnection(*logins, connection);
  return logins;
}

// An empty items cache installed as the connection's Items.
inline std::shared_ptr<KivItems> InstallItems(const KivConnectionPtr& connection) {
  auto items = detail::ItemTestAccess::CreateEmpty();
  detail::ItemTestAccess::SetConnection(*items, connection);
  detail::ConnectionTestAccess::SetItems(*connection, items);
  return items;
}

// --- items --------------------------------------------------------------------

// An item as a loader leaves it, children already loaded.
inline KivItemPtr LoadedItem(const KivConnectionPtr& connection, std::int32_t id,
                             const std::string& name, std::int32_t access) {
  auto item = KivItem::Create();
  detail::ItemTestAccess::Loading(*item, true);
  item->ID(id);
  item->Name(name);
  detail::ItemTestAccess::SetAccessType(*item, access);
  detail::ItemTestAccess::Loading(*item, false);
  detail::ItemTestAccess::SetConnection(*item, connection);
  detail::ItemTestAccess::ChildrenLoaded(*item, true);
  return item;
}

inline void SetReadOnly(KivItem& item, bool value) {
  detail::ItemTestAccess::Loading(item, true);
  item.ReadOnly(value);
  detail::ItemTestAccess::Loading(item, false);
}

inline std::shared_ptr<KivItem> CachedItem(KivItems& items, std::int32_t id) {
  return detail::ItemTestAccess::Cache(items).Find(id);
}

// Makes child the first child of parent.
inline void LinkChild(KivItem& parent, const KivItemPtr& child) {
  detail::ItemTestAccess::FirstChildLink(parent) = child;
  detail::ItemTestAccess::ParentLink(*child) = parent.shared_from_this();
  detail::ItemTestAccess::ParentID(*child, parent.ID());
}

// Links the items of one level as siblings in that order.
inline void LinkSiblings(const std::vector<KivItemPtr>& level) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    auto& item = *level[i];
    detail::ItemTestAccess::FirstSiblingLink(item) = level.front();
    detail::ItemTestAccess::LastSiblingLink(item) = level.back();
    if (i > 0) detail::ItemTestAccess::PreviousSiblingLink(item) = level[i - 1];
    if (i + 1 < level.size()) detail::ItemTestAccess::NextSiblingLink(item) = level[i + 1];
  }
}

// --- attributes ---------------------------------------------------------------

// An attribute as a loader leaves it: not new, not edited, parts not loaded.
inline std::shared_ptr<KivAttribute> LoadedAttribute(const KivItemPtr& item, std::int32_t id,
                                                     const std::string& name) {
  auto attribute =
      detail::AttributeTestAccess::AddWithID(*detail::ItemTestAccess::RawAttributes(*item), id);
  attribute->Name(name);
  detail::AttributeTestAccess::SetParentItem(*attribute, item);
  detail::AttributeTestAccess::SetConnection(*attribute,
                                             detail::ItemTestAccess::GetConnection(*item));
  detail::AttributeTestAccess::ClearChangeFlags(*attribute, false);
  return attribute;
}

// A bare attribute with that access, data format and ID.
inline std::shared_ptr<KivAttribute> AttributeWith(std::int32_t access, std::int32_t format,
                                                   std::int32_t id) {
  auto attribute = detail::AttributeTestAccess::NewAttribute();
  detail::AttributeTestAccess::SetAccessType(*attribute, access);
  detail::AttributeTestAccess::SetDataFormat(*attribute, format);
  detail::AttributeTestAccess::SetID(*attribute, id);
  return attribute;
}

// --- permissions --------------------------------------------------------------

inline std::shared_ptr<KivPermissions> NewPermissions(const KivConnectionPtr& connection) {
  auto permissions = detail::SecurityTestAccess::NewPermissions();
  detail::SecurityTestAccess::SetConnection(*permissions, connection);
  return permissions;
}

}  // namespace kiv::testing
