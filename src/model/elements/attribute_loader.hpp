// The attribute, parameter and property loader: turns the service's result
// tables into attributes and filled parameter and property collections, and
// the builders that fill an item's attributes, properties and permissions
// from the shared result sets of one GetItem exchange (rows of several
// elements, matched by ID filters).
//
// Rows are read tolerantly: a missing column, a Null or a value that does not
// convert skips the one statement that needs it (the field keeps its value,
// or the row adds nothing), and the walk goes on. Only the service exchange
// decides a loader's result.
#pragma once

#include <cstdint>
#include <memory>

#include "kiv/object.hpp"
#include "kiv/recordset.hpp"

namespace kiv {
class KivAttribute;
class KivConnection;
class KivItem;
}  // namespace kiv

namespace kiv::detail {

class AttributeLoader {
 public:
  // Modes of LoadElementProperties.
  static constexpr std::int32_t kItemProperties = 0;
  static constexpr std::int32_t kAttributeProperties = 1;

  // Reads the attribute's parameters with one Elements exchange and installs
  // them as a new collection. False without a connection, when the exchange
  // fails or the table is not open. Raises kivErrNotConnected "A connection
  // with the server cannot been established" (source "KivClient") when the
  // connection holds no service object.
  static bool LoadAttributeParameters(const std::shared_ptr<KivAttribute>& attribute);

  // Reads the properties of an item (mode 0, element a KivItem) or of an
  // attribute (mode 1, element a KivAttribute) and installs them as a new
  // collection; values keep their delivered type. Any other mode (or an
  // element of the wrong class) gives false and calls nothing. Results and
  // the not-connected error as LoadAttributeParameters.
  static bool LoadElementProperties(std::int32_t mode, const std::shared_ptr<Object>& element);

  // One Elements exchange for an element's parts (the element ID is passed
  // as a copy). False, and table untouched, when the connection holds no
  // service object or the exchange fails.
  static bool TryElements(KivConnection& connection, std::int32_t elementType, std::int32_t id,
                          RecordsetPtr& table);

  // Appends an attribute built from the current row of an attribute table to
  // the item's attributes (with its parent, path and connection); none when
  // the row's "ID" does not convert. withSource also reads "Source". The
  // caller finishes the attribute and clears its change flags.
  static std::shared_ptr<KivAttribute> AddAttributeFromRow(
      const std::shared_ptr<KivItem>& item, const std::shared_ptr<KivConnection>& connection,
      Recordset& row, bool withSource);

  // Adds the item's attributes from the attribute table, each with its
  // parameters, properties and permissions from the other three tables
  // (filtered by the attribute's ID; the filters stay set). False only when
  // the item, its connection or an open attribute table is missing; never
  // raises.
  static bool BuildItemAttributes(const std::shared_ptr<KivItem>& item,
                                  const RecordsetPtr& attributes, const RecordsetPtr& parameters,
                                  const RecordsetPtr& properties, const RecordsetPtr& permissions);

  // Fills the item's properties (as text) from the rows of the item-property
  // table whose "ItemID" is the item's ID, and marks them loaded. A row that
  // cannot be read adds nothing. Does nothing for a table that is not open.
  static void LoadItemPropertiesFromSet(const RecordsetPtr& properties,
                                        const std::shared_ptr<KivItem>& item);

 private:
  // One element table through Elements; empty when the exchange fails.
  // Raises the not-connected error when the connection holds no service.
  static RecordsetPtr ReadElements(KivConnection& connection, std::int32_t elementType,
                                   std::int32_t id);
};

class PermissionLoader {
 public:
  // Fills the item's permissions from the rows of the item-permission table
  // whose "ElementID" is the item's ID, and marks them loaded. A row that
  // cannot be read (a negative value) adds nothing. Does nothing for a table
  // that is not open.
  static void LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                         const std::shared_ptr<KivItem>& item);
};

}  // namespace kiv::detail
