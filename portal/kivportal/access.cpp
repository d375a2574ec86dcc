#include "access.hpp"

#include <string>

#include "kiv/enums.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {

// Every bit of flag must be set: rights 5 has flag 4 but not flag 6.
bool Has(std::int32_t rights, std::int32_t flag) {
  return (rights & flag) == flag;
}

namespace {

// The OR of the caller's flags on a row of the permissions `p`, bit by bit
// (the schema keeps flags to five bits), or Null when there are none.
constexpr std::string_view kFlagsOr =
    "max(p.flags & 1) | max(p.flags & 2) | max(p.flags & 4) | max(p.flags & 8) |"
    " max(p.flags & 16)";

// The caller's flags on each item of the chain `c`, looked up item by item
// through the permissions' index: a join of the chain with all permissions
// makes PostgreSQL scan every permission once there are thousands.
std::string ChainFlags() {
  return "(SELECT " + std::string(kFlagsOr) +
         " FROM item_permissions p WHERE p.item_id = c.id AND " + std::string(kCallerLogins) + ")";
}

}  // namespace

std::optional<std::int32_t> ItemRights(Connection& connection, const Caller& caller,
                                       std::int64_t itemId) {
  // One row per item of the chain, none when there is no such item.
  static const std::string sql =
      "WITH RECURSIVE chain(id, parent) AS ("
      " SELECT id, parent_id FROM items WHERE id = ?1"
      " UNION SELECT i.id, i.parent_id FROM items i JOIN chain c ON i.id = c.parent)"
      " SELECT " +
      ChainFlags() + " FROM chain c";
  auto& flags = connection.Prepare(sql);
  flags.Bind(1, itemId).Bind(2, caller.loginId);
  bool found = false;
  std::int32_t rights = caller.systemRights;
  while (flags.Step()) {
    found = true;
    rights |= static_cast<std::int32_t>(flags.Int(0));
  }
  if (!found) return std::nullopt;
  return rights;
}

std::optional<std::int32_t> InheritedRights(Connection& connection, const Caller& caller,
                                            std::int64_t parentId) {
  // The top level is not an item, so -1 must not reach the item lookup.
  if (parentId == -1) return caller.systemRights;
  return ItemRights(connection, caller, parentId);
}

std::optional<AttributeAccess> AttributeRights(Connection& connection, const Caller& caller,
                                               std::int64_t attributeId) {
  // The attribute with its own flags, once per item of its item's chain
  // with the flags on that item; no row when there is no such attribute.
  static const std::string sql =
      "WITH RECURSIVE chain(id, parent) AS ("
      " SELECT i.id, i.parent_id FROM attributes a JOIN items i ON i.id = a.item_id"
      " WHERE a.id = ?1"
      " UNION SELECT i.id, i.parent_id FROM items i JOIN chain c ON i.id = c.parent)"
      " SELECT a.item_id, a.data_type_id, a.data_format_id, (SELECT " +
      std::string(kFlagsOr) + " FROM attribute_permissions p WHERE p.attribute_id = a.id AND " +
      std::string(kCallerLogins) + "), " + ChainFlags() +
      " FROM attributes a CROSS JOIN chain c WHERE a.id = ?1";
  auto& rows = connection.Prepare(sql);
  rows.Bind(1, attributeId).Bind(2, caller.loginId);
  if (!rows.Step()) return std::nullopt;
  AttributeAccess access;
  access.itemId = rows.Int(0);
  access.dataType = static_cast<std::int32_t>(rows.Int(1));
  access.dataFormat = static_cast<std::int32_t>(rows.Int(2));
  access.rights = caller.systemRights | static_cast<std::int32_t>(rows.Int(3));
  do {
    access.rights |= static_cast<std::int32_t>(rows.Int(4));
  } while (rows.Step());
  return access;
}

// View is tested first, whatever the flag: a login with Modify but no View gets kNotFound, not
// kAccessDenied.
void Require(std::optional<std::int32_t> rights, std::int32_t flag, std::string_view what) {
  if (!rights || !Has(*rights, kivAccessView)) {
    RaisePortal(PortalError::kNotFound, "No such " + std::string(what));
  }
  if (!Has(*rights, flag)) {
    RaisePortal(PortalError::kAccessDenied,
                "Access denied: the login lacks the right to do this on the " + std::string(what));
  }
}

}  // namespace kiv::portal
