/*
 * Creates, renames and deletes items of the portal, each in one locking transaction that checks
 * the caller's rights before it writes. SaveNewItem first parses its lists and checks their
 * positions, then locks the parent, inserts the item, creates its attributes from their bases and
 * attaches parameters and permissions to them. UpdateItem and DeleteItem lock the item's row
 * before they read its type and rights, so that the check and the write see the same row.
 */
#include <vector>

#include "access.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "save_steps.hpp"
#include "saves.hpp"
#include "text_lists.hpp"

namespace kiv::portal {
namespace {

// An item of this type asks for Admin where others ask for Modify. SaveNewItem cannot create one,
// since it takes only types 32 and 64.
constexpr std::int64_t kReadOnlyGroup = 1;

// Modify, or Admin on a read-only group.
std::int32_t ChangeRight(std::optional<std::int64_t> type) {
  // An empty type, as for the top level, compares unequal to 1 and so asks for Modify.
  return type == kReadOnlyGroup ? kivAccessAdmin : kivAccessModify;
}

}  // namespace

void SaveNewItem(Connection& connection, const Caller& caller, std::int32_t& itemId,
                 std::int32_t parentId, std::int16_t type, std::int32_t icon,
                 const std::string& name, const std::string& description,
                 const TextList& itemPermissions, const TextList& attributes,
                 const TextList& parameters, const TextList& attributePermissions,
                 Variant& attributeIds) {
  if (itemId != 0) {
    RaisePortal(PortalError::kInvalidArgument,
                "SaveItem creates new items only (the item ID must be 0)");
  }
  if (type != 32 && type != 64) {
    RaisePortal(PortalError::kInvalidArgument, "The item type must be 32 (item) or 64 (group)");
  }
  CheckName(name, "item");
  CheckDescription(description);
  // The lists are parsed before the transaction begins, so a malformed one is refused without a
  // lock being taken.
  auto attributeEntries = ParseAttributeList(attributes);
  auto parameterEntries = ParseParameterList(parameters, true);
  auto attributePermissionEntries = ParsePermissionList(attributePermissions, true);
  auto itemPermissionEntries = ParsePermissionList(itemPermissions, false);
  // Positions count from 0 into the attribute list: with two attributes, 0 and 1 pass while -1 and
  // 2 are refused.
  auto inRange = [&](std::int64_t position) {
    return position >= 0 && position < static_cast<std::int64_t>(attributeEntries.size());
  };
  for (const auto& entry : parameterEntries) {
    if (!inRange(entry.position)) {
      RaisePortal(PortalError::kInvalidArgument,
                  "A parameter entry names no attribute of the list");
    }
  }
  for (const auto& entry : attributePermissionEntries) {
    if (!inRange(entry.position)) {
      RaisePortal(PortalError::kInvalidArgument,
                  "A permission entry names no attribute of the list");
    }
  }

  Transaction transaction(connection, Transaction::Kind::Locking);
  // The parent stays until the new item is in (a concurrent delete of it
  // waits, then takes the new item along).
  if (parentId != -1) LockRow(connection, LockedTable::Items, parentId, RowLock::KeyShare);
  auto parentType = parentId == -1 ? std::optional<std::int64_t>() : ItemType(connection, parentId);
  if (parentId != -1 && !parentType) RaisePortal(PortalError::kNotFound, "No such parent item");
  auto rights = InheritedRights(connection, caller, parentId);
  // The top level is there for everyone; creating in it needs portal-wide rights.
  if (parentId == -1) rights = *rights | kivAccessView;
  Require(rights, ChangeRight(parentType), "parent item");

  auto& insert = connection.Prepare(
      "INSERT INTO items(parent_id, type_id, name, description, icon_id) VALUES (?1, ?2, ?3, ?4, "
      "?5)");
  // The top level has no row of its own, so -1 is bound as an empty optional and not as an ID.
  insert.Bind(
      1, parentId == -1 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(parentId));
  insert.Bind(2, std::int64_t{type}).Bind(3, name).Bind(4, description);
  insert.Bind(5, std::int64_t{icon}).Run();
  // Read directly after the insert, before the steps below run further statements on the same
  // connection.
  auto newItem = connection.LastInsertId();

  // Kept in the order of attributeEntries: newAttributes[i] is the attribute that entries with
  // position i refer to.
  std::vector<std::int64_t> newAttributes;
  for (const auto& entry : attributeEntries) {
    newAttributes.push_back(CreateAttributeFromBase(connection, caller, newItem, entry.baseId,
                                                    entry.name, entry.description, entry.icon));
  }
  // Hands each attribute its own entries in the order given: with positions 0, 1, 0, attribute 0
  // gets the first and third entry and attribute 1 the second.
  for (std::size_t i = 0; i < newAttributes.size(); ++i) {
    std::vector<ParameterEntry> own;
    std::vector<PermissionEntry> ownPermissions;
    for (const auto& entry : parameterEntries) {
      if (entry.position == static_cast<std::int64_t>(i)) own.push_back(entry);
    }
    for (const auto& entry : attributePermissionEntries) {
      if (entry.position == static_cast<std::int64_t>(i)) ownPermissions.push_back(entry);
    }
    ApplyParameters(connection, newAttributes[i], own);
    StorePermissions(connection, PermissionTarget::Attribute, newAttributes[i], ownPermissions,
                     true);
  }
  // The last argument is where SavePermission says whether the caller has Admin. For a new item it
  // is true, even if the caller has only Modify on the parent.
  StorePermissions(connection, PermissionTarget::Item, newItem, itemPermissionEntries, true);
  transaction.Commit();

  // The outputs are set after the commit, so a call that raises earlier leaves itemId at 0 and
  // attributeIds as it was.
  itemId = static_cast<std::int32_t>(newItem);
  VariantArray ids;
  for (auto id : newAttributes) ids.emplace_back(static_cast<std::int32_t>(id));
  attributeIds = Variant(std::move(ids));
}

void UpdateItem(Connection& connection, const Caller& caller, std::int64_t itemId,
                const std::string& name, const std::string& description) {
  CheckName(name, "item");
  CheckDescription(description);
  Transaction transaction(connection, Transaction::Kind::Locking);
  LockRow(connection, LockedTable::Items, itemId, RowLock::Update);
  Require(ItemRights(connection, caller, itemId), ChangeRight(ItemType(connection, itemId)),
          "item");
  // Only the name and description change; type, parent and icon stay as they were created.
  auto& update = connection.Prepare("UPDATE items SET name = ?1, description = ?2 WHERE id = ?3");
  update.Bind(1, name).Bind(2, description).Bind(3, itemId).Run();
  transaction.Commit();
}

void DeleteItem(Connection& connection, const Caller& caller, std::int64_t itemId) {
  Transaction transaction(connection, Transaction::Kind::Locking);
  LockRow(connection, LockedTable::Items, itemId, RowLock::Update);
  Require(ItemRights(connection, caller, itemId), ChangeRight(ItemType(connection, itemId)),
          "item");
  auto& remove = connection.Prepare("DELETE FROM items WHERE id = ?1");
  remove.Bind(1, itemId).Run();
  transaction.Commit();
}

}  // namespace kiv::portal
