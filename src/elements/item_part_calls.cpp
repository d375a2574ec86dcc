// Item members that act on the item's collections through their own
// interfaces: emptying them for Refresh, granting the creator's permission.
// Until the collections' definitions are on main these do nothing.
#include "kiv/items.hpp"

namespace kiv {

void KivItem::ClearParts() {}

void KivItem::AddCreatorPermission(const std::string&) {}

}  // namespace kiv
