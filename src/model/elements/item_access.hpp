// What the connection and the model's face reach of KivItem and KivItems:
// making and linking a connection's items cache, an item's connection, and
// the cache itself. The item loader, the attribute loader and the save's
// relinking each have their own (item_load_access.hpp, item_parts_access.hpp,
// item_link_access.hpp); KivItems reaches KivItem as its friend.
#pragma once

#include <memory>

#include "kiv/items.hpp"

namespace kiv::detail {

class ItemAccess {
 public:
  static std::shared_ptr<KivItems> CreateEmpty() { return KivItems::CreateEmpty(); }
  static void SetConnection(KivItems& items, const std::shared_ptr<KivConnection>& connection) {
    items.SetConnection(connection);
  }
  static std::shared_ptr<KivConnection> GetConnection(const KivItem& item) {
    return item.GetConnection();
  }
  static detail::IdCache<KivItem>& Cache(KivItems& items) { return items.cache_; }
};

}  // namespace kiv::detail
