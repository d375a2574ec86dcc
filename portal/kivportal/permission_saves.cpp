/*
 * Stores and removes the permissions of logins on items and attributes. SavePermission lets a
 * caller with View in and tells StorePermissions whether it also has Admin, while DeletePermission
 * demands Admin itself. Both check rights and write inside one transaction.
 */
#include "access.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "save_steps.hpp"
#include "saves.hpp"
#include "text_lists.hpp"

namespace kiv::portal {

void SavePermission(Connection& connection, const Caller& caller, std::int64_t itemId,
                    const TextList& permissions) {
  auto entries = ParsePermissionList(permissions, false);
  Transaction transaction(connection, Transaction::Kind::Locking);
  // Changes of one item's permissions take turns (and cannot deadlock over
  // entries given in different orders).
  LockRow(connection, LockedTable::Items, itemId, RowLock::Update);
  auto rights = ItemRights(connection, caller, itemId);
  // Has to come before *rights below, which needs a value.
  Require(rights, kivAccessView, "item");
  StorePermissions(connection, PermissionTarget::Item, itemId, entries,
                   Has(*rights, kivAccessAdmin));
  transaction.Commit();
}

bool DeletePermission(Connection& connection, const Caller& caller, std::int64_t elementId,
                      std::int32_t elementType, std::int64_t loginId) {
  Transaction transaction(connection, Transaction::Kind::Locking);
  const char* sql = nullptr;
  // The element type picks both the rights check and the table; the two statements take the same
  // parameters in the same order.
  if (elementType == kivTypeItemPermission) {
    Require(ItemRights(connection, caller, elementId), kivAccessAdmin, "item");
    sql = "DELETE FROM item_permissions WHERE item_id = ?1 AND login_id = ?2";
  } else if (elementType == kivTypeAttributePermission) {
    auto access = AttributeRights(connection, caller, elementId);
    // A missing result is passed on as an empty optional, so Require handles it like an item
    // without rights.
    Require(access ? std::optional<std::int32_t>(access->rights) : std::nullopt, kivAccessAdmin,
            "attribute");
    sql = "DELETE FROM attribute_permissions WHERE attribute_id = ?1 AND login_id = ?2";
  } else {
    RaisePortal(PortalError::kInvalidArgument, "The element type must be 7 or 8");
  }
  auto& remove = connection.Prepare(sql);
  remove.Bind(1, elementId).Bind(2, loginId).Run();
  // No matching row is not an error: the call then returns false.
  bool removed = connection.Changes() > 0;
  transaction.Commit();
  return removed;
}

}  // namespace kiv::portal
