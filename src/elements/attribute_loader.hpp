// Builders that fill an item's attributes, properties and permissions from
// the shared result sets of one GetItem exchange (rows of several elements,
// matched by ID filters). The item loader calls them for every item of a
// level it builds with element information.
#pragma once

#include <memory>

#include "kiv/recordset.hpp"

namespace kiv {
class KivItem;
}

namespace kiv::detail {

class AttributeLoader {
 public:
  // Adds the item's attributes from the attribute table, with their
  // parameters, properties and permissions from the other three tables.
  static bool BuildItemAttributes(const std::shared_ptr<KivItem>& item,
                                  const RecordsetPtr& attributes, const RecordsetPtr& parameters,
                                  const RecordsetPtr& properties, const RecordsetPtr& permissions);
  // Fills the item's properties from the rows of the item-property table
  // whose "ItemID" is the item's ID.
  static void LoadItemPropertiesFromSet(const RecordsetPtr& properties,
                                        const std::shared_ptr<KivItem>& item);
};

class PermissionLoader {
 public:
  // Fills the item's permissions from the rows of the item-permission table
  // whose "ElementID" is the item's ID.
  static void LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                         const std::shared_ptr<KivItem>& item);
};

}  // namespace kiv::detail
