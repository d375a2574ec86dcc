// Item members that act on the item's collections through their own
// interfaces: emptying them for Refresh, granting the creator's permission.
#include "kiv/attributes.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"
#include "model/elements/attribute_access.hpp"
#include "model/elements/parameter_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv {

void KivItem::ClearParts() {
  if (attributes_) detail::AttributeAccess::Clear(*attributes_);
  if (properties_) detail::ParameterAccess::Clear(*properties_);
  if (permissions_) detail::PermissionAccess::Clear(*permissions_);
}

void KivItem::AddCreatorPermission(const std::string& loginName) {
  if (permissions_) permissions_->Add(loginName, kivAccessFull);
}

}  // namespace kiv
