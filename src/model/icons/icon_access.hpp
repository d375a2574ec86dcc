// What the connection reaches of KivIcons: making its icon cache and linking
// it to the connection. A friend of KivIcons; KivIcons builds its icons as
// KivIcon's friend.
#pragma once

#include <memory>

#include "kiv/icons.hpp"

namespace kiv::detail {

class IconAccess {
 public:
  static std::shared_ptr<KivIcons> NewIcons() { return KivIcons::New(); }
  static void SetConnection(KivIcons& icons, const std::shared_ptr<KivConnection>& connection) {
    icons.SetConnection(connection);
  }
};

}  // namespace kiv::detail
