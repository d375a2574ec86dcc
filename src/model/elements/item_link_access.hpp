// What the save reaches to link a just-saved new item into its parent's
// level: the tree links, written without the write guard, and the cache
// entry under the item's ID. A friend of KivItem and KivItems; only
// item_save.cpp includes it.
#pragma once

#include <cstdint>
#include <memory>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemLinkAccess {
 public:
  // --- KivItem --------------------------------------------------------------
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
};

}  // namespace kiv::detail
