/*
 * Checks input and writes the rows that the item, attribute and permission saves have in common.
 * The functions open no transaction and may raise after some rows are written, so they count on
 * the caller to roll back. Creating from a base follows a fixed order: lock the base, check the
 * caller's rights, settle and check the name and description, insert the attribute, then copy its
 * parameters and properties under the new ID.
 */
#include "save_steps.hpp"

#include "access.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "result_tables.hpp"

namespace kiv::portal {

void CheckName(std::string_view name, std::string_view what) {
  if (name.empty() || name.size() > kNameSize) {
    RaisePortal(PortalError::kInvalidArgument,
                "The " + std::string(what) + " name must have 1 to 255 characters");
  }
}

void CheckDescription(std::string_view description) {
  if (description.size() > kDescriptionSize) {
    RaisePortal(PortalError::kInvalidArgument, "The description is longer than 1024 characters");
  }
}

void LockRow(Connection& connection, LockedTable table, std::int64_t id, RowLock lock) {
  auto clause = connection.LockClause(lock);
  // An empty clause means that the engine has no row locks to take, so no query is run.
  if (clause.empty()) return;
  // Indexed by the value of LockedTable, so the order must match the enum: Items, then Attributes.
  static constexpr std::string_view kSelect[] = {
      "SELECT 1 FROM items WHERE id = ?1",
      "SELECT 1 FROM attributes WHERE id = ?1",
  };
  std::string sql(kSelect[static_cast<int>(table)]);
  sql += clause;
  connection.Prepare(sql).Bind(1, id).Run();
}

std::optional<std::int64_t> ItemType(Connection& connection, std::int64_t itemId) {
  auto& row = connection.Prepare("SELECT type_id FROM items WHERE id = ?1");
  row.Bind(1, itemId);
  if (!row.Step()) return std::nullopt;
  auto type = row.Int(0);
  row.Reset();
  return type;
}

std::int64_t CreateAttributeFromBase(Connection& connection, const Caller& caller,
                                     std::int64_t itemId, std::int64_t baseId, std::string name,
                                     std::string description, std::int32_t icon) {
  // A concurrent save of the base waits until the copy is made, and one in
  // progress is copied whole once it has committed.
  LockRow(connection, LockedTable::Attributes, baseId, RowLock::Share);
  auto base = AttributeRights(connection, caller, baseId);
  // A base that does not exist and one that the caller may not view raise the same error, so the
  // caller cannot tell which it was.
  if (!base || !Has(base->rights, kivAccessView)) {
    RaisePortal(PortalError::kNotFound, "No such base attribute");
  }
  auto& baseRow = connection.Prepare("SELECT name, description FROM attributes WHERE id = ?1");
  baseRow.Bind(1, baseId);
  baseRow.Step();
  // The texts go into the function's own strings before the statement is reset.
  if (name.empty()) name = baseRow.Text(0);
  if (description.empty()) description = baseRow.Text(1);
  baseRow.Reset();
  // Checked after the base's texts have been filled in, so an empty name is accepted from the
  // caller as long as the base supplies one.
  CheckName(name, "attribute");
  CheckDescription(description);

  // The type, format and source go from row to row inside the database, and the base's own id
  // becomes base_id. Only the item, name, description and icon come from the parameters.
  auto& insert = connection.Prepare(
      "INSERT INTO attributes(item_id, base_id, name, description, data_type_id, data_format_id,"
      " icon_id, source) SELECT ?1, id, ?2, ?3, data_type_id, data_format_id, ?4, source"
      " FROM attributes WHERE id = ?5");
  insert.Bind(1, itemId).Bind(2, name).Bind(3, description).Bind(4, std::int64_t{icon});
  insert.Bind(5, baseId).Run();
  // Taken before the copy below, which inserts rows into other tables and could change what the
  // last inserted ID is.
  auto id = connection.LastInsertId();

  CopyParametersAndProperties(connection, id, baseId);
  return id;
}

// Adds rows without removing or matching any, so it suits a target that has none yet, such as a
// new attribute. Inserting by id keeps the order of the source.
void CopyParametersAndProperties(Connection& connection, std::int64_t to, std::int64_t from) {
  auto& parameters = connection.Prepare(
      "INSERT INTO parameters(attribute_id, name, data_type_id, value, idx)"
      " SELECT ?1, name, data_type_id, value, idx FROM parameters WHERE attribute_id = ?2"
      " ORDER BY id");
  parameters.Bind(1, to).Bind(2, from).Run();
  auto& properties = connection.Prepare(
      "INSERT INTO attribute_properties(attribute_id, name, value)"
      " SELECT ?1, name, value FROM attribute_properties WHERE attribute_id = ?2 ORDER BY id");
  properties.Bind(1, to).Bind(2, from).Run();
}

void ApplyParameters(Connection& connection, std::int64_t attributeId,
                     const std::vector<ParameterEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.value.size() > kValueSize) {
      RaisePortal(PortalError::kInvalidArgument,
                  "A parameter value is longer than 1024 characters");
    }
    auto& update =
        connection.Prepare("UPDATE parameters SET value = ?1 WHERE attribute_id = ?2 AND idx = ?3");
    update.Bind(1, entry.value).Bind(2, attributeId).Bind(3, std::int64_t{entry.index}).Run();
    // No changed row means that no parameter has this index. Entries before it are already updated
    // by then, and the caller's rollback undoes them. If an index is given twice, the later value
    // stays.
    if (connection.Changes() == 0) {
      RaisePortal(PortalError::kInvalidArgument,
                  "The attribute has no parameter with index " + std::to_string(entry.index));
    }
  }
}

void StorePermissions(Connection& connection, PermissionTarget target, std::int64_t elementId,
                      const std::vector<PermissionEntry>& entries, bool mayAdminister) {
  bool item = target == PermissionTarget::Item;
  for (const auto& entry : entries) {
    // Tested before the comparison, so an unknown login is reported as such even to a caller who
    // may not administer.
    auto& login = connection.Prepare("SELECT 1 FROM logins WHERE id = ?1");
    login.Bind(1, entry.loginId);
    bool known = login.Step();
    login.Reset();
    if (!known) {
      RaisePortal(PortalError::kInvalidArgument,
                  "Unknown login ID " + std::to_string(entry.loginId));
    }
    auto& current = connection.Prepare(
        item ? "SELECT flags FROM item_permissions WHERE item_id = ?1 AND login_id = ?2"
             : "SELECT flags FROM attribute_permissions WHERE attribute_id = ?1 AND login_id = ?2");
    current.Bind(1, elementId).Bind(2, entry.loginId);
    // A login without a row never counts as unchanged, even with flags 0. With stored flags 3, an
    // entry of 3 is skipped and an entry of 1 goes on to the rights check.
    bool unchanged = current.Step() && current.Int(0) == entry.flags;
    current.Reset();
    if (unchanged) continue;
    // Raised at the first real change, so a caller without the right can send back a list just as
    // it was read.
    if (!mayAdminister) {
      RaisePortal(PortalError::kAccessDenied,
                  "Access denied: changing permissions needs the administration right");
    }
    // One statement covers both a new login and changed flags; the conflict target relies on there
    // being one row per element and login.
    auto& upsert = connection.Prepare(
        item
            ? "INSERT INTO item_permissions(item_id, login_id, flags) VALUES (?1, ?2, ?3)"
              " ON CONFLICT(item_id, login_id) DO UPDATE SET flags = excluded.flags"
            : "INSERT INTO attribute_permissions(attribute_id, login_id, flags) VALUES (?1, ?2, ?3)"
              " ON CONFLICT(attribute_id, login_id) DO UPDATE SET flags = excluded.flags");
    upsert.Bind(1, elementId).Bind(2, entry.loginId).Bind(3, std::int64_t{entry.flags}).Run();
  }
}

}  // namespace kiv::portal
