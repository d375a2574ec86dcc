#include "model/access/internal_operations.hpp"

#include "kiv/items.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_loader.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_loader.hpp"

namespace kiv::detail {

std::shared_ptr<KivConnection> ConnectionOf(const KivItem& item) {
  return ItemAccess::GetConnection(item);
}

PortalService& ServiceObjectOf(const KivConnection& connection) {
  return ConnectionAccess::RequireServerObject(connection);
}

std::string IDFilter(std::int32_t id, std::string_view fieldName) {
  return ItemLoader::MakeIDFilter(id, fieldName);
}

void LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                const std::shared_ptr<KivItem>& item) {
  PermissionLoader::LoadItemPermissionsFromSet(permissions, item);
}

}  // namespace kiv::detail
