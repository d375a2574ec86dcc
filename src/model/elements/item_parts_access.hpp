// What the attribute loader reaches of the item whose parts it fills: the
// item's collections as they are (reading them through the public getters
// would load them again), the loading flag around the fill, and the loaded
// flags it sets once a part is in. A friend of KivItem; only
// attribute_loader.cpp includes it.
#pragma once

#include <memory>
#include <utility>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemPartsAccess {
 public:
  static void Loading(KivItem& item, bool value) { item.Loading(value); }
  static void PropertiesLoaded(KivItem& item, bool value) { item.PropertiesLoaded(value); }
  static void PermissionsLoaded(KivItem& item, bool value) { item.PermissionsLoaded(value); }
  static void SetProperties(KivItem& item, std::shared_ptr<KivProperties> value) {
    item.SetProperties(std::move(value));
  }
  static const std::shared_ptr<KivAttributes>& RawAttributes(const KivItem& item) {
    return item.attributes_;
  }
  static const std::shared_ptr<KivProperties>& RawProperties(const KivItem& item) {
    return item.properties_;
  }
  static const std::shared_ptr<KivPermissions>& RawPermissions(const KivItem& item) {
    return item.permissions_;
  }
};

}  // namespace kiv::detail
