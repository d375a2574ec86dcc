// What the item loader sets on the items it builds from the service's rows:
// the fields past the write guard, the loading and loaded flags, the parent
// ID it records, and the cache it files them in. A friend of KivItem and
// KivItems; only item_loader.cpp includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemLoadAccess {
 public:
  // --- KivItem --------------------------------------------------------------
  static void SetConnection(KivItem& item, const std::shared_ptr<KivConnection>& connection) {
    item.SetConnection(connection);
  }
  static bool HasConnection(const KivItem& item, const std::weak_ptr<KivConnection>& connection) {
    return item.HasConnection(connection);
  }
  // While set, the item's setters skip the write guard and raise no change.
  static void Loading(KivItem& item, bool value) { item.Loading(value); }
  static void SetAccessType(KivItem& item, std::int32_t value) { item.SetAccessType(value); }
  static void SetIsGroup(KivItem& item, bool value) { item.SetIsGroup(value); }
  static void SetPath(KivItem& item, std::string value) { item.SetPath(std::move(value)); }
  static void ParentID(KivItem& item, std::int32_t value) { item.ParentID(value); }
  static bool ChildrenLoaded(const KivItem& item) { return item.ChildrenLoaded(); }
  static void ChildrenLoaded(KivItem& item, bool value) { item.ChildrenLoaded(value); }
  static void AttributesLoaded(KivItem& item, bool value) { item.AttributesLoaded(value); }
  // The first-child link as stored; read to tell a leaf from a loaded level.
  static std::weak_ptr<KivItem>& FirstChildLink(KivItem& item) { return item.firstChild_; }

  // --- KivItems -------------------------------------------------------------
  static std::shared_ptr<KivItem> AddItem(KivItems& items, const std::shared_ptr<KivItem>& item) {
    return items.AddItem(item);
  }
  static void KeepLinked(KivItems& items, const std::shared_ptr<KivItem>& item) {
    items.KeepLinked(item);
  }
};

}  // namespace kiv::detail
