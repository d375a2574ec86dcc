// The model's internal operations that the component self-test
// (src/selftest) runs beside the public classes: the service object behind an
// item, the item loader's ID filter and the permission loader. Everything
// else inside the model stays in its inner folders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kiv/portal_service.hpp"
#include "kiv/recordset.hpp"

namespace kiv {
class KivConnection;
class KivItem;
}  // namespace kiv

namespace kiv::detail {

// The connection the item belongs to; none when it has been released.
std::shared_ptr<KivConnection> ConnectionOf(const KivItem& item);

// The connection's service object; error 91 when it holds none.
PortalService& ServiceObjectOf(const KivConnection& connection);

// The item loader's filter text: fieldName, "=", id in decimal.
std::string IDFilter(std::int32_t id, std::string_view fieldName);

// The permission loader: fills the item's permissions from the rows of the
// item-permission table whose "ElementID" is the item's ID and marks them
// loaded; leaves the table's cursor after its last row.
void LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                const std::shared_ptr<KivItem>& item);

}  // namespace kiv::detail
