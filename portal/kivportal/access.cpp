#include "access.hpp"

#include <string>

#include "kiv/enums.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {

bool Has(std::int32_t rights, std::int32_t flag) {
  return (rights & flag) == flag;
}

std::optional<std::int32_t> ItemRights(Connection& connection, const Caller& caller,
                                       std::int64_t itemId) {
  auto& exists = connection.Prepare("SELECT 1 FROM items WHERE id = ?1");
  exists.Bind(1, itemId);
  bool found = exists.Step();
  exists.Reset();
  if (!found) return std::nullopt;

  // One row per item of the chain: the OR of the caller's flags on it, bit
  // by bit (the schema keeps flags to five bits), or Null. Looked up item by
  // item through the permissions' index: a join of the chain with all
  // permissions makes PostgreSQL scan every permission once there are
  // thousands.
  static const std::string sql =
      "WITH RECURSIVE chain(id, parent) AS ("
      " SELECT id, parent_id FROM items WHERE id = ?1"
      " UNION SELECT i.id, i.parent_id FROM items i JOIN chain c ON i.id = c.parent)"
      " SELECT (SELECT max(p.flags & 1) | max(p.flags & 2) | max(p.flags & 4) |"
      " max(p.flags & 8) | max(p.flags & 16)"
      " FROM item_permissions p WHERE p.item_id = c.id AND " +
      std::string(kCallerLogins) + ") FROM chain c";
  auto& flags = connection.Prepare(sql);
  flags.Bind(1, itemId).Bind(2, caller.loginId);
  std::int32_t rights = caller.systemRights;
  while (flags.Step()) rights |= static_cast<std::int32_t>(flags.Int(0));
  return rights;
}

std::optional<std::int32_t> InheritedRights(Connection& connection, const Caller& caller,
                                            std::int64_t parentId) {
  if (parentId == -1) return caller.systemRights;
  return ItemRights(connection, caller, parentId);
}

std::optional<AttributeAccess> AttributeRights(Connection& connection, const Caller& caller,
                                               std::int64_t attributeId) {
  auto& row = connection.Prepare(
      "SELECT item_id, data_type_id, data_format_id FROM attributes WHERE id = ?1");
  row.Bind(1, attributeId);
  if (!row.Step()) return std::nullopt;
  AttributeAccess access;
  access.itemId = row.Int(0);
  access.dataType = static_cast<std::int32_t>(row.Int(1));
  access.dataFormat = static_cast<std::int32_t>(row.Int(2));
  row.Reset();
  access.rights = ItemRights(connection, caller, access.itemId).value_or(0);

  static const std::string sql =
      "SELECT p.flags FROM attribute_permissions p WHERE p.attribute_id = ?1 AND " +
      std::string(kCallerLogins);
  auto& flags = connection.Prepare(sql);
  flags.Bind(1, attributeId).Bind(2, caller.loginId);
  while (flags.Step()) access.rights |= static_cast<std::int32_t>(flags.Int(0));
  return access;
}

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
