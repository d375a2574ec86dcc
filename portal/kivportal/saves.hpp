// The changing operations on the configuration. Each runs in one
// transaction: it changes everything it should, or raises and changes
// nothing.
//
// Rights: creating an element needs Modify on the parent item (portal-wide
// Modify for a top-level item); changing or deleting one needs Modify on it;
// a read-only group (type 1) needs Admin instead. Permission entries that
// change anything need Admin on the element, except on an element created
// by the same save: its creator sets its first permissions.
#pragma once

#include <cstdint>
#include <string>

#include "auth.hpp"
#include "kiv/portal_service.hpp"
#include "store.hpp"

namespace kiv::portal {

// Creates an item (itemId must be 0 on entry and receives the new ID) with
// its attributes, their parameters and permissions, and its permissions;
// attributeIds receives the new attribute IDs in list order.
void SaveNewItem(Connection& connection, const Caller& caller, std::int32_t& itemId,
                 std::int32_t parentId, std::int16_t type, std::int32_t icon,
                 const std::string& name, const std::string& description,
                 const TextList& itemPermissions, const TextList& attributes,
                 const TextList& parameters, const TextList& attributePermissions,
                 Variant& attributeIds);
void UpdateItem(Connection& connection, const Caller& caller, std::int64_t itemId,
                const std::string& name, const std::string& description);
// Deletes the item with everything below it: child items, attributes, data.
void DeleteItem(Connection& connection, const Caller& caller, std::int64_t itemId);

// attributeId 0 creates an attribute of parentItemId from baseAttributeId
// and receives the new ID; otherwise the attribute's name, description and
// icon are updated. Parameters are set by Index; permissions are inserted
// or updated (removals come through DeletePermission).
void SaveAttribute(Connection& connection, const Caller& caller, const TextList& parameters,
                   const TextList& permissions, std::int32_t& attributeId,
                   std::int32_t parentItemId, std::int32_t baseAttributeId, std::int32_t icon,
                   const std::string& name, const std::string& description);
void DeleteAttribute(Connection& connection, const Caller& caller, std::int64_t attributeId);

// Inserts or updates the item's permissions ("LoginID,Flags" entries).
void SavePermission(Connection& connection, const Caller& caller, std::int64_t itemId,
                    const TextList& permissions);
// elementType 7 (item) or 8 (attribute). True when a permission was removed.
bool DeletePermission(Connection& connection, const Caller& caller, std::int64_t elementId,
                      std::int32_t elementType, std::int64_t loginId);

}  // namespace kiv::portal
