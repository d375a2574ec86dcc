/*
 * Creates, changes and deletes attributes. Both functions open a locking transaction, lock the row
 * they depend on and only then read the caller's rights, so that the decision rests on what they
 * hold locked. The commit comes last, after the checks and writes.
 */
#include "access.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "save_steps.hpp"
#include "saves.hpp"
#include "text_lists.hpp"

namespace kiv::portal {

// An attributeId of 0 creates an attribute from baseAttributeId; another value changes that
// attribute and leaves baseAttributeId unused. The new id is written back only after the commit,
// so a failed save leaves the caller's variable as it was.
void SaveAttribute(Connection& connection, const Caller& caller, const TextList& parameters,
                   const TextList& permissions, std::int32_t& attributeId,
                   std::int32_t parentItemId, std::int32_t baseAttributeId, std::int32_t icon,
                   const std::string& name, const std::string& description) {
  // Both lists are parsed before the transaction starts, so no lock is held meanwhile.
  auto parameterEntries = ParseParameterList(parameters, false);
  auto permissionEntries = ParsePermissionList(permissions, false);

  Transaction transaction(connection, Transaction::Kind::Locking);
  std::int64_t id = attributeId;
  if (attributeId == 0) {
    // Keeps the parent from being deleted before the attribute is in. On PostgreSQL key-share
    // locks do not exclude each other.
    LockRow(connection, LockedTable::Items, parentItemId, RowLock::KeyShare);
    Require(ItemRights(connection, caller, parentItemId), kivAccessModify, "parent item");
    id = CreateAttributeFromBase(connection, caller, parentItemId, baseAttributeId, name,
                                 description, icon);
    ApplyParameters(connection, id, parameterEntries);
    StorePermissions(connection, PermissionTarget::Attribute, id, permissionEntries, true);
  } else {
    // Saves of one attribute take turns, and a copy of it in progress
    // finishes first.
    LockRow(connection, LockedTable::Attributes, attributeId, RowLock::Update);
    auto access = AttributeRights(connection, caller, attributeId);
    // An absent attribute and one without View raise the same kNotFound. Require returns only when
    // access has a value, which the lines below rely on.
    Require(access ? std::optional<std::int32_t>(access->rights) : std::nullopt, kivAccessModify,
            "attribute");
    if (access->itemId != parentItemId) {
      RaisePortal(PortalError::kInvalidArgument, "The attribute belongs to another item");
    }
    CheckName(name, "attribute");
    CheckDescription(description);
    auto& update = connection.Prepare(
        "UPDATE attributes SET name = ?1, description = ?2, icon_id = ?3 WHERE id = ?4");
    update.Bind(1, name).Bind(2, description).Bind(3, std::int64_t{icon}).Bind(4, id).Run();
    ApplyParameters(connection, id, parameterEntries);
    // Modify is enough to get here, so whether the caller also has Admin is passed along; a
    // creation passes true.
    StorePermissions(connection, PermissionTarget::Attribute, id, permissionEntries,
                     Has(access->rights, kivAccessAdmin));
  }
  transaction.Commit();
  attributeId = static_cast<std::int32_t>(id);
}

void DeleteAttribute(Connection& connection, const Caller& caller, std::int64_t attributeId) {
  Transaction transaction(connection, Transaction::Kind::Locking);
  LockRow(connection, LockedTable::Attributes, attributeId, RowLock::Update);
  auto access = AttributeRights(connection, caller, attributeId);
  Require(access ? std::optional<std::int32_t>(access->rights) : std::nullopt, kivAccessModify,
          "attribute");
  auto& remove = connection.Prepare("DELETE FROM attributes WHERE id = ?1");
  remove.Bind(1, attributeId).Run();
  transaction.Commit();
}

}  // namespace kiv::portal
