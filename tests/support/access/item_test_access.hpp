// What tests and benchmarks reach of KivItem and KivItems beyond the
// library's accessors: building items as the loaders leave them, reading the
// flags and links the loaders set, and the members only a test calls. A
// friend of both classes that only tests reach.
#pragma once

#include <cstdint>
#include <memory>

#include "kiv/items.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_link_access.hpp"
#include "model/elements/item_load_access.hpp"
#include "model/elements/item_parts_access.hpp"

namespace kiv::detail {

class ItemTestAccess : public ItemAccess,
                       public ItemLoadAccess,
                       public ItemLinkAccess,
                       public ItemPartsAccess {
 public:
  // Names more than one of the library's accessors offer, taken from one.
  using ItemAccess::SetConnection;
  using ItemLoadAccess::AddItem;
  using ItemLoadAccess::AttributesLoaded;
  using ItemLoadAccess::FirstChildLink;
  using ItemLoadAccess::Loading;
  using ItemLoadAccess::ParentID;
  using ItemLoadAccess::SetConnection;
  using ItemPartsAccess::PermissionsLoaded;
  using ItemPartsAccess::PropertiesLoaded;

  // The flags the loaders only set, read back.
  static std::int32_t ParentID(const KivItem& item) { return item.ParentID(); }
  static bool AttributesLoaded(const KivItem& item) { return item.AttributesLoaded(); }
  static bool PropertiesLoaded(const KivItem& item) { return item.PropertiesLoaded(); }
  static bool PermissionsLoaded(const KivItem& item) { return item.PermissionsLoaded(); }

  static void SetIsNew(KivItem& item, bool value) { item.SetIsNew(value); }
  static bool FetchAttributes(KivItem& item) { return item.FetchAttributes(); }
  static std::weak_ptr<KivItem>& ParentLink(KivItem& item) { return item.parent_; }
  static bool ItemExists(const KivItems& items, std::int32_t id) { return items.ItemExists(id); }
};

}  // namespace kiv::detail
