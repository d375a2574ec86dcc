// The library's own way into the private members of KivItem and KivItems:
// what loaders, saves and the connection set on items, the tree links and
// the items cache. The only friend of both classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemAccess {
 public:
  // --- KivItem --------------------------------------------------------------
  static std::shared_ptr<KivConnection> GetConnection(const KivItem& item) {
    return item.GetConnection();
  }
  static void SetConnection(KivItem& item, const std::shared_ptr<KivConnection>& connection) {
    item.SetConnection(connection);
  }
  static bool HasConnection(const KivItem& item, const std::weak_ptr<KivConnection>& connection) {
    return item.HasConnection(connection);
  }
  static bool Loading(const KivItem& item) { return item.Loading(); }
  static void Loading(KivItem& item, bool value) { item.Loading(value); }
  static void SetAccessType(KivItem& item, std::int32_t value) { item.SetAccessType(value); }
  static void SetIsNew(KivItem& item, bool value) { item.SetIsNew(value); }
  static void SetIsGroup(KivItem& item, bool value) { item.SetIsGroup(value); }
  static void SetPath(KivItem& item, std::string value) { item.SetPath(std::move(value)); }
  static std::int32_t ParentID(const KivItem& item) { return item.ParentID(); }
  static void ParentID(KivItem& item, std::int32_t value) { item.ParentID(value); }
  static bool ChildrenLoaded(const KivItem& item) { return item.ChildrenLoaded(); }
  static void ChildrenLoaded(KivItem& item, bool value) { item.ChildrenLoaded(value); }
  static bool AttributesLoaded(const KivItem& item) { return item.AttributesLoaded(); }
  static void AttributesLoaded(KivItem& item, bool value) { item.AttributesLoaded(value); }
  static bool PropertiesLoaded(const KivItem& item) { return item.PropertiesLoaded(); }
  static void PropertiesLoaded(KivItem& item, bool value) { item.PropertiesLoaded(value); }
  static bool PermissionsLoaded(const KivItem& item) { return item.PermissionsLoaded(); }
  static void PermissionsLoaded(KivItem& item, bool value) { item.PermissionsLoaded(value); }
  static bool FetchAttributes(KivItem& item) { return item.FetchAttributes(); }
  static void SetProperties(KivItem& item, std::shared_ptr<KivProperties> value) {
    item.SetProperties(std::move(value));
  }
  static void AddCreatorPermission(KivItem& item, const std::string& loginName) {
    item.AddCreatorPermission(loginName);
  }
  // The item's collections as they are, without loading them.
  static const std::shared_ptr<KivAttributes>& RawAttributes(const KivItem& item) {
    return item.attributes_;
  }
  static const std::shared_ptr<KivProperties>& RawProperties(const KivItem& item) {
    return item.properties_;
  }
  static const std::shared_ptr<KivPermissions>& RawPermissions(const KivItem& item) {
    return item.permissions_;
  }
  // The tree links, stored without the write guard.
  static std::weak_ptr<KivItem>& ParentLink(KivItem& item) { return item.parent_; }
  static std::weak_ptr<KivItem>& FirstChildLink(KivItem& item) { return item.firstChild_; }
  static std::weak_ptr<KivItem>& FirstSiblingLink(KivItem& item) { return item.firstSibling_; }
  static std::weak_ptr<KivItem>& LastSiblingLink(KivItem& item) { return item.lastSibling_; }
  static std::weak_ptr<KivItem>& PreviousSiblingLink(KivItem& item) {
    return item.previousSibling_;
  }
  static std::weak_ptr<KivItem>& NextSiblingLink(KivItem& item) { return item.nextSibling_; }

  // --- KivItems -------------------------------------------------------------
  static std::shared_ptr<KivItems> CreateEmpty() { return KivItems::CreateEmpty(); }
  static void SetConnection(KivItems& items, const std::shared_ptr<KivConnection>& connection) {
    items.SetConnection(connection);
  }
  static detail::IdCache<KivItem>& Cache(KivItems& items) { return items.cache_; }
  static std::shared_ptr<KivItem> AddItem(KivItems& items, const std::shared_ptr<KivItem>& item) {
    return items.AddItem(item);
  }
  static bool ItemExists(const KivItems& items, std::int32_t id) { return items.ItemExists(id); }
  static bool RemoveItem(KivItems& items, std::int32_t id) { return items.RemoveItem(id); }
  static void KeepLinked(KivItems& items, const std::shared_ptr<KivItem>& item) {
    items.KeepLinked(item);
  }
};

}  // namespace kiv::detail
