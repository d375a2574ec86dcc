// What tests and benchmarks reach of KivItem and KivItems beyond the
// library's accessors: building items as the loaders leave them, reading the
// flags and links the loaders set, and the members only a test calls. A
// friend of both classes that only tests reach.
#pragma once

#include <cstdint>
#include <memory>

#include "kiv/items.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_build_access.hpp"

namespace kiv::detail {

class ItemTestAccess : public ItemAccess, public ItemBuildAccess {
 public:
  using ItemAccess::SetConnection;
  using ItemBuildAccess::SetConnection;

  static void SetIsNew(KivItem& item, bool value) { item.SetIsNew(value); }
  static bool FetchAttributes(KivItem& item) { return item.FetchAttributes(); }
  static std::weak_ptr<KivItem>& ParentLink(KivItem& item) { return item.parent_; }
  static bool ItemExists(const KivItems& items, std::int32_t id) { return items.ItemExists(id); }
};

}  // namespace kiv::detail
