// The item loader: turns the service's item result sets into KivItem objects
// and links them into the tree. Each load is one service exchange; only a
// failure of that exchange leaves a loader (as the exchange raised it).
// Everything after it is tolerant: a missing column, a Null that does not
// convert or a refused setter skips that one statement, and the item keeps
// the field's previous value. Objects the items cache holds for an ID are
// reused, so an ID is one object as far as possible.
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

class ItemLoader {
 public:
  // One level through Elements: the children of item, or the top level when
  // item is none (then connection is used). False without a connection or
  // for a closed table; true for an open one, even without rows.
  static bool LoadChildItems(const std::shared_ptr<KivItem>& item,
                             const std::shared_ptr<KivConnection>& connection);

  // One level with its properties and permissions, and item's attributes,
  // through GetItem. The top level (item none) is built but reports false.
  // Sets item's ChildrenLoaded, and AttributesLoaded when the attributes
  // were built.
  static bool LoadElementInfo(const std::shared_ptr<KivItem>& item,
                              const std::shared_ptr<KivConnection>& connection);

  // One item by ID through Element: refills existing, or makes a new object
  // (Path "?") and caches it unless the cache holds the ID. None when the
  // server sends no row. Loads the item's element information when loadInfo
  // or the connection's LoadElementInfoOnInstance is set.
  static std::shared_ptr<KivItem> LoadElement(std::int32_t id,
                                              const std::shared_ptr<KivConnection>& connection,
                                              bool loadInfo,
                                              const std::shared_ptr<KivItem>& existing);

  // Builds and links one level from an item result set, in row order; the
  // second row of a repeated ID is dropped. Property and permission sets may
  // be none. False without a connection or for a closed item set.
  static bool BuildItems(const std::shared_ptr<KivItem>& parent, const RecordsetPtr& items,
                         const RecordsetPtr& properties, const RecordsetPtr& permissions,
                         const std::shared_ptr<KivConnection>& connection);

  // fieldName & "=" & id in decimal: MakeIDFilter(42, "ItemID") is "ItemID=42".
  static std::string MakeIDFilter(std::int32_t id, std::string_view fieldName);

 private:
  struct Columns;
  struct Row;
  // Name, ID, Description, ReadOnly, IsGroup and Icon from a row; id3ReadOnly
  // makes the row with ID 3 read-only (the level loader's rule).
  static void FillCommon(KivItem& item, Row& row, bool id3ReadOnly);
  // The connection's service object; error 91 without one.
  static PortalService& ServiceOf(const std::shared_ptr<KivConnection>& connection);
};

}  // namespace kiv::detail
