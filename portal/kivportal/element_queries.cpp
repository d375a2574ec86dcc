/*
 * Reads the configuration for one caller and returns only what that caller may view. The three
 * public queries first work out the rights on the element asked for, then hand them to the Append
 * functions, which add the flags of each row's own permissions where the row can have some. Tables
 * are made before the rights are tested, so a missing element and a hidden one look alike: the
 * right columns and no rows. QueryItem relies on AppendChildItems returning ascending IDs, which
 * AppendLevelParts searches.
 */
#include "element_queries.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "access.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "result_tables.hpp"

namespace kiv::portal {
namespace {

// The table columns hold 32-bit integers while the store returns 64-bit ones, so IDs and codes
// must fit into 32 bits.
Variant Long(std::int64_t value) {
  return Variant(static_cast<std::int32_t>(value));
}

// Appends the visible children of parentId (rights: what they inherit) and
// returns their IDs. Rights only add up, so every child of a visible item is
// visible: "HasChildren" tells whether there is any.
std::vector<std::int64_t> AppendChildItems(Connection& connection, const Caller& caller,
                                           std::int64_t parentId, std::int32_t inherited,
                                           const RecordsetPtr& table) {
  // The top level (-1) is the items without a parent; ?1 is bound either way.
  static const std::string select =
      "SELECT i.id, i.name, i.description, i.type_id, i.icon_id, p.flags,"
      " CASE WHEN EXISTS (SELECT 1 FROM items c WHERE c.parent_id = i.id) THEN 1 ELSE 0 END"
      " FROM items i"
      " LEFT JOIN item_permissions p ON p.item_id = i.id AND " +
      std::string(kCallerLogins);
  // The caller's logins are part of the join condition and not of WHERE: an item without a
  // permission for the caller still gives a row, with null flags, and can be visible by
  // inheritance.
  static const std::string children = select + " WHERE i.parent_id = ?1 ORDER BY i.id";
  // The cast gives the parameter a 64-bit type; otherwise PostgreSQL would derive its type from
  // the literal -1.
  static const std::string topLevel =
      select + " WHERE i.parent_id IS NULL AND CAST(?1 AS BIGINT) = -1 ORDER BY i.id";
  auto& rows = connection.Prepare(parentId == -1 ? topLevel : children);
  rows.Bind(1, parentId).Bind(2, caller.loginId);

  // Rows are gathered first and written later, because an item's rights are complete only after
  // its last permission row.
  struct Row {
    std::int64_t id;
    std::string name, description;
    std::int64_t type, icon;
    std::int32_t rights;
    bool hasChildren;
  };
  std::vector<Row> level;
  while (rows.Step()) {
    auto id = rows.Int(0);
    // Null means no permission of the caller on this item, which leaves the inherited rights as
    // they are.
    auto flags = rows.IsNull(5) ? 0 : static_cast<std::int32_t>(rows.Int(5));
    // An item comes once per matching permission, for example one for the user and one for a
    // group. ORDER BY i.id keeps these rows together, so comparing with the last entry is enough.
    // With inherited 1 and two rows with flags 2 and 4, one entry with rights 7 remains.
    if (!level.empty() && level.back().id == id) {
      level.back().rights |= flags;
      continue;
    }
    level.push_back({id, rows.Text(1), rows.Text(2), rows.Int(3), rows.Int(4), inherited | flags,
                     rows.Int(6) != 0});
  }
  std::vector<std::int64_t> visible;
  for (const auto& row : level) {
    // Tested after the merge, since the flag that grants the view may come from any of the item's
    // permission rows.
    if (!Has(row.rights, kivAccessView)) continue;
    table->AppendRow({Long(row.id), Long(parentId), row.name, row.description, Long(row.type),
                      Long(row.icon), Variant(row.rights), Variant(row.hasChildren)});
    // The IDs stay in ascending order, as the query sorted them; the binary search in
    // AppendLevelParts needs that.
    visible.push_back(row.id);
  }
  return visible;
}

// Merges permission rows in the same way as AppendChildItems, starting from the rights on the item
// that owns the attributes. Returns the IDs of the visible ones, so that QueryItem can fetch their
// parts without testing rights again.
std::vector<std::int64_t> AppendAttributes(Connection& connection, const Caller& caller,
                                           std::int64_t itemId, std::int32_t itemRights,
                                           const RecordsetPtr& table) {
  static const std::string sql =
      "SELECT a.id, a.name, a.description, a.data_type_id, a.data_format_id, a.base_id,"
      " a.icon_id, a.source, p.flags FROM attributes a"
      " LEFT JOIN attribute_permissions p ON p.attribute_id = a.id AND " +
      std::string(kCallerLogins) + " WHERE a.item_id = ?1 ORDER BY a.id";
  auto& rows = connection.Prepare(sql);
  rows.Bind(1, itemId).Bind(2, caller.loginId);
  struct Row {
    std::int64_t id;
    std::string name, description;
    std::int64_t type, format, base, icon;
    std::string source;
    std::int32_t rights;
  };
  std::vector<Row> attributes;
  while (rows.Step()) {
    auto id = rows.Int(0);
    auto flags = rows.IsNull(8) ? 0 : static_cast<std::int32_t>(rows.Int(8));
    // Relies on ORDER BY a.id: without it a second permission row could come later and list the
    // attribute twice.
    if (!attributes.empty() && attributes.back().id == id) {
      attributes.back().rights |= flags;
      continue;
    }
    // A null base becomes 0, which stands for no base attribute in the table; QueryElement does
    // the same.
    attributes.push_back({id, rows.Text(1), rows.Text(2), rows.Int(3), rows.Int(4),
                          rows.IsNull(5) ? 0 : rows.Int(5), rows.Int(6), rows.Text(7),
                          itemRights | flags});
  }
  std::vector<std::int64_t> visible;
  for (const auto& a : attributes) {
    if (!Has(a.rights, kivAccessView)) continue;
    table->AppendRow({Long(a.id), Long(itemId), a.name, a.description, Long(a.type), Long(a.format),
                      Long(a.base), Long(a.icon), a.source, Variant(a.rights)});
    visible.push_back(a.id);
  }
  return visible;
}

// Tests no rights, so callers have to make sure first that the attribute is visible. Rows come in
// order of their IDs; idx is only handed on as the last column.
void AppendParameters(Connection& connection, std::int64_t attributeId, const RecordsetPtr& table) {
  auto& rows = connection.Prepare(
      "SELECT name, data_type_id, value, idx FROM parameters WHERE attribute_id = ?1 ORDER BY id");
  rows.Bind(1, attributeId);
  while (rows.Step()) {
    table->AppendRow(
        {Long(attributeId), rows.Text(0), Long(rows.Int(1)), rows.Text(2), Long(rows.Int(3))});
  }
}

// The two statements return the same columns, so one loop serves items and attributes. As with
// parameters, the caller has tested the owner's rights.
void AppendProperties(Connection& connection, bool ofItem, std::int64_t ownerId,
                      const RecordsetPtr& table) {
  auto& rows = connection.Prepare(
      ofItem ? "SELECT name, value FROM item_properties WHERE item_id = ?1 ORDER BY id"
             : "SELECT name, value FROM attribute_properties WHERE attribute_id = ?1 ORDER BY id");
  rows.Bind(1, ownerId);
  while (rows.Step()) table->AppendRow({Long(ownerId), rows.Text(0), rows.Text(1)});
}

// The join is needed to tell groups from users, as the permission row holds only the login's ID.
// Lists the permissions of all logins on the element, not just the caller's.
void AppendPermissions(Connection& connection, bool ofItem, std::int64_t elementId,
                       const RecordsetPtr& table) {
  auto& rows = connection.Prepare(
      ofItem ? "SELECT p.id, p.login_id, l.is_group, p.flags FROM item_permissions p"
               " JOIN logins l ON l.id = p.login_id WHERE p.item_id = ?1 ORDER BY p.id"
             : "SELECT p.id, p.login_id, l.is_group, p.flags FROM attribute_permissions p"
               " JOIN logins l ON l.id = p.login_id WHERE p.attribute_id = ?1 ORDER BY p.id");
  rows.Bind(1, elementId);
  while (rows.Step()) {
    auto loginType = rows.Int(2) != 0 ? kivTypeLoginGroup : kivTypeLoginUser;
    table->AppendRow({Long(rows.Int(0)), Long(elementId), Long(rows.Int(1)), Variant(loginType),
                      Long(rows.Int(3))});
  }
}

// The item properties and permissions of a level's visible children
// (their IDs in ascending order), one query each for the whole level: rows
// by child, then in their own order, as one query per child would give.
void AppendLevelParts(Connection& connection, std::int64_t parentId,
                      const std::vector<std::int64_t>& children, ItemOutputs& outputs) {
  // With no visible child every row would be dropped below, so the two queries are saved.
  if (children.empty()) return;
  // The top level (-1) is the items without a parent; ?1 is bound either way.
  static const std::string ofLevel = " WHERE i.parent_id = ?1";
  // Must select the same level as the top-level query of AppendChildItems, or parts of visible
  // children would be missing.
  static const std::string ofTop = " WHERE i.parent_id IS NULL AND CAST(?1 AS BIGINT) = -1";
  static const std::string properties =
      "SELECT p.item_id, p.name, p.value FROM item_properties p JOIN items i ON i.id = p.item_id";
  static const std::string permissions =
      "SELECT p.id, p.item_id, p.login_id, l.is_group, p.flags FROM item_permissions p"
      " JOIN items i ON i.id = p.item_id JOIN logins l ON l.id = p.login_id";
  // Sorting by item first groups the rows by child; p.id then keeps the order that
  // AppendProperties gives for a single item.
  static const std::string propertiesOfLevel = properties + ofLevel + " ORDER BY p.item_id, p.id";
  static const std::string propertiesOfTop = properties + ofTop + " ORDER BY p.item_id, p.id";
  static const std::string permissionsOfLevel = permissions + ofLevel + " ORDER BY p.item_id, p.id";
  static const std::string permissionsOfTop = permissions + ofTop + " ORDER BY p.item_id, p.id";
  const bool top = parentId == -1;
  // The queries read the parts of the whole level, hidden children included, and this test drops
  // those. If only 4 and 6 of the items 4, 5 and 6 are visible, the rows of 5 are read but not
  // returned. The list must be sorted.
  const auto visible = [&](std::int64_t id) {
    return std::binary_search(children.begin(), children.end(), id);
  };

  auto& propertyRows = connection.Prepare(top ? propertiesOfTop : propertiesOfLevel);
  propertyRows.Bind(1, parentId);
  auto& propertyTable = outputs[ItemOutput::kItemProperties];
  while (propertyRows.Step()) {
    const auto owner = propertyRows.Int(0);
    if (visible(owner)) {
      propertyTable->AppendRow({Long(owner), propertyRows.Text(1), propertyRows.Text(2)});
    }
  }

  auto& permissionRows = connection.Prepare(top ? permissionsOfTop : permissionsOfLevel);
  permissionRows.Bind(1, parentId);
  auto& permissionTable = outputs[ItemOutput::kItemPermissions];
  while (permissionRows.Step()) {
    // Column 0 is the ID of the permission itself; the item it belongs to is in column 1.
    const auto element = permissionRows.Int(1);
    if (!visible(element)) continue;
    auto loginType = permissionRows.Int(3) != 0 ? kivTypeLoginGroup : kivTypeLoginUser;
    permissionTable->AppendRow({Long(permissionRows.Int(0)), Long(element),
                                Long(permissionRows.Int(2)), Variant(loginType),
                                Long(permissionRows.Int(4))});
  }
}

// Users and groups share one table and one range of IDs; is_group, bound as 1 or 0, picks the
// kind.
void AppendLogins(Connection& connection, bool groups, const RecordsetPtr& table) {
  auto& rows = connection.Prepare(
      "SELECT id, name, description FROM logins WHERE is_group = ?1 ORDER BY id");
  rows.Bind(1, std::int64_t{groups ? 1 : 0});
  while (rows.Step()) table->AppendRow({Long(rows.Int(0)), rows.Text(1), rows.Text(2)});
}

// An empty optional counts as not viewable, so callers need no separate test for it, and may
// dereference the rights after a true result.
bool CanView(std::optional<std::int32_t> rights) {
  return rights && Has(*rights, kivAccessView);
}

// Turns both a missing attribute and one without the view right into an empty result, so that a
// caller only has to test whether there is a value.
std::optional<std::int32_t> VisibleAttributeRights(Connection& connection, const Caller& caller,
                                                   std::int64_t id) {
  auto access = AttributeRights(connection, caller, id);
  if (!access || !Has(access->rights, kivAccessView)) return std::nullopt;
  return access->rights;
}

}  // namespace

// Each case creates its table before looking at rights, so a refusal shows only as missing rows.
// An unknown type raises and returns no table.
RecordsetPtr QueryElements(Connection& connection, const Caller& caller, std::int32_t elementType,
                           std::int64_t id) {
  RecordsetPtr table;
  switch (elementType) {
    case kivTypeItem: {
      table = ItemTable();
      // Only a value is required here, not the view right on the parent: a child can be visible
      // through its own permission. QueryItem is stricter and tests the item itself.
      if (auto inherited = InheritedRights(connection, caller, id)) {
        AppendChildItems(connection, caller, id, *inherited, table);
      }
      break;
    }
    case kivTypeAttribute: {
      table = AttributeTable();
      // The rights on the item serve twice: they decide whether anything is listed, and they are
      // what its attributes inherit.
      auto rights = ItemRights(connection, caller, id);
      if (CanView(rights)) AppendAttributes(connection, caller, id, *rights, table);
      break;
    }
    case kivTypeParameter:
      table = ParameterTable();
      if (VisibleAttributeRights(connection, caller, id)) AppendParameters(connection, id, table);
      break;
    case kivTypeAttributeProperty:
      table = PropertyTable("AttributeID");
      if (VisibleAttributeRights(connection, caller, id)) {
        AppendProperties(connection, false, id, table);
      }
      break;
    case kivTypeItemProperty:
      table = PropertyTable("ItemID");
      if (CanView(ItemRights(connection, caller, id)))
        AppendProperties(connection, true, id, table);
      break;
    // Both login types share the code and differ in the flag alone; id is not used.
    case kivTypeLoginGroup:
    case kivTypeLoginUser:
      table = LoginTable();
      AppendLogins(connection, elementType == kivTypeLoginGroup, table);
      break;
    case kivTypeItemPermission:
      table = PermissionTable();
      if (CanView(ItemRights(connection, caller, id))) {
        AppendPermissions(connection, true, id, table);
      }
      break;
    case kivTypeAttributePermission:
      table = PermissionTable();
      if (VisibleAttributeRights(connection, caller, id)) {
        AppendPermissions(connection, false, id, table);
      }
      break;
    default:
      RaisePortal(PortalError::kInvalidArgument, "Unknown element type");
  }
  // The default case has raised, so the table is set whenever this point is reached.
  Rewind(table);
  return table;
}

// Takes the finished rights from ItemRights or AttributeRights instead of merging permission rows,
// so its statements need no join and give at most one row.
RecordsetPtr QueryElement(Connection& connection, const Caller& caller, std::int32_t elementType,
                          std::int64_t id) {
  RecordsetPtr table;
  if (elementType == kivTypeItem) {
    table = ItemTable();
    auto rights = ItemRights(connection, caller, id);
    if (CanView(rights)) {
      // ?1 stands in two places, the subquery and the WHERE clause, and is bound once for both.
      auto& row = connection.Prepare(
          "SELECT parent_id, name, description, type_id, icon_id,"
          " CASE WHEN EXISTS (SELECT 1 FROM items c WHERE c.parent_id = ?1) THEN 1 ELSE 0 END"
          " FROM items WHERE id = ?1");
      row.Bind(1, id);
      if (row.Step()) {
        // An item without a parent reports -1, the same value that QueryElements and QueryItem
        // accept for the top level, so the column can be passed back as an ID.
        table->AppendRow({Long(id), Long(row.IsNull(0) ? -1 : row.Int(0)), row.Text(1), row.Text(2),
                          Long(row.Int(3)), Long(row.Int(4)), Variant(*rights),
                          Variant(row.Int(5) != 0)});
      }
    }
  } else if (elementType == kivTypeAttribute) {
    table = AttributeTable();
    // The value is kept and not just tested, because it also fills the last column of the row.
    if (auto rights = VisibleAttributeRights(connection, caller, id)) {
      auto& row = connection.Prepare(
          "SELECT item_id, name, description, data_type_id, data_format_id, base_id, icon_id,"
          " source FROM attributes WHERE id = ?1");
      row.Bind(1, id);
      if (row.Step()) {
        table->AppendRow({Long(id), Long(row.Int(0)), row.Text(1), row.Text(2), Long(row.Int(3)),
                          Long(row.Int(4)), Long(row.IsNull(5) ? 0 : row.Int(5)), Long(row.Int(6)),
                          row.Text(7), Variant(*rights)});
      }
    }
  } else {
    RaisePortal(PortalError::kInvalidArgument, "Unknown element type");
  }
  Rewind(table);
  return table;
}

// Combines what several QueryElements calls would give. Item properties and permissions are those
// of the visible children, not of the item itself.
bool QueryItem(Connection& connection, const Caller& caller, std::int64_t itemId,
               ItemOutputs& outputs) {
  // The positions must match the ItemOutput indexes used below. The assignment also replaces
  // whatever the caller had in outputs, so a refused call leaves no old rows.
  outputs = {ItemTable(),       AttributeTable(), PropertyTable("ItemID"),
             PermissionTable(), ParameterTable(), PropertyTable("AttributeID"),
             PermissionTable()};
  // What the children inherit is also used as the rights on the item itself, both for the view
  // test and for its attributes.
  auto rights = InheritedRights(connection, caller, itemId);
  // The top level is no item and has no view right of its own, so a value is enough there. In both
  // cases a true result means that rights can be dereferenced.
  bool visible = itemId == -1 ? rights.has_value() : CanView(rights);
  if (visible) {
    auto children =
        AppendChildItems(connection, caller, itemId, *rights, outputs[ItemOutput::kChildItems]);
    AppendLevelParts(connection, itemId, children, outputs);
    // Attributes belong to an item, so the top level has none and its four attribute tables stay
    // empty.
    if (itemId != -1) {
      auto attributes =
          AppendAttributes(connection, caller, itemId, *rights, outputs[ItemOutput::kAttributes]);
      // Three queries for each attribute, unlike the children, whose parts are read per level: ten
      // visible attributes take thirty queries. Only visible IDs are in the list, as the three
      // functions test no rights.
      for (auto attribute : attributes) {
        AppendParameters(connection, attribute, outputs[ItemOutput::kAttributeParameters]);
        AppendProperties(connection, false, attribute, outputs[ItemOutput::kAttributeProperties]);
        AppendPermissions(connection, false, attribute, outputs[ItemOutput::kAttributePermissions]);
      }
    }
  }
  // Done for refused calls too, so the caller gets all tables in the same state whatever the
  // result.
  for (const auto& table : outputs) Rewind(table);
  return visible;
}

}  // namespace kiv::portal
