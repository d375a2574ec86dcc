// What the code that builds and links items sets on them: the item and
// attribute loaders while they fill an item (fields past the write guard,
// the loaded flags, the raw parts), and the save when it relinks a saved item
// into its level (tree links, the cache). A friend of KivItem and KivItems.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemBuildAccess {
 public:
  // --- KivItem --------------------------------------------------------------
  static void SetConnection(KivItem& item, const std::shared_ptr<KivConnection>& connection) {
    item.SetConnection(connection);
  }
  static bool HasConnection(const KivItem& item, const std::weak_ptr<KivConnection>& connection) {
    return item.HasConnection(connection);
  }
  static bool Loading(const KivItem& item) { return item.Loading(); }
  static void Loading(KivItem& item, bool value) { item.Loading(value); }
  static void SetAccessType(KivItem& item, std::int32_t value) { item.SetAccessType(value); }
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
  static void SetProperties(KivItem& item, std::shared_ptr<KivProperties> value) {
    item.SetProperties(std::move(value));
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
  static std::weak_ptr<KivItem>& FirstChildLink(KivItem& item) { return item.firstChild_; }
  static std::weak_ptr<KivItem>& FirstSiblingLink(KivItem& item) { return item.firstSibling_; }
  static std::weak_ptr<KivItem>& LastSiblingLink(KivItem& item) { return item.lastSibling_; }
  static std::weak_ptr<KivItem>& PreviousSiblingLink(KivItem& item) {
    return item.previousSibling_;
  }
  static std::weak_ptr<KivItem>& NextSiblingLink(KivItem& item) { return item.nextSibling_; }

  // --- KivItems -------------------------------------------------------------
  static std::shared_ptr<KivItem> AddItem(KivItems& items, const std::shared_ptr<KivItem>& item) {
    return items.AddItem(item);
  }
  static bool RemoveItem(KivItems& items, std::int32_t id) { return items.RemoveItem(id); }
  static void KeepLinked(KivItems& items, const std::shared_ptr<KivItem>& item) {
    items.KeepLinked(item);
  }
};

}  // namespace kiv::detail
