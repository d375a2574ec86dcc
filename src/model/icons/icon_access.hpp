// The library's own way into the private members of KivIcon and KivIcons.
// The only friend of both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/icons.hpp"

namespace kiv::detail {

class IconAccess {
 public:
  static std::shared_ptr<KivIcon> NewIcon(std::int32_t id, std::string name, PicturePtr small,
                                          PicturePtr selected, PicturePtr large) {
    auto icon = std::make_shared<KivIcon>(KivIcon::Token{});
    icon->id_ = id;
    icon->name_ = std::move(name);
    icon->small_ = std::move(small);
    icon->selected_ = std::move(selected);
    icon->large_ = std::move(large);
    return icon;
  }
  static std::shared_ptr<KivIcons> NewIcons() { return KivIcons::New(); }
  static void SetConnection(KivIcons& icons, const std::shared_ptr<KivConnection>& connection) {
    icons.SetConnection(connection);
  }
};

}  // namespace kiv::detail
