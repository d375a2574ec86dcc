// Item members that act on the item's collections through their own
// interfaces: emptying them for Refresh, granting the creator's permission.
#include "kiv/attributes.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"

namespace kiv {

void KivItem::ClearParts() {
  if (attributes_) attributes_->Clear();
  if (properties_) properties_->Clear();
  if (permissions_) permissions_->Clear();
}

void KivItem::AddCreatorPermission(const std::string& loginName) {
  if (permissions_) permissions_->Add(loginName, kivAccessFull);
}

}  // namespace kiv
