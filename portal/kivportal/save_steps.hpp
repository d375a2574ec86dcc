// Steps shared by the saves of items, attributes and permissions. Each runs
// inside the caller's transaction and raises on bad input, so the caller's
// transaction rolls everything back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auth.hpp"
#include "store.hpp"
#include "text_lists.hpp"

namespace kiv::portal {

// kInvalidArgument when an element name is empty or longer than the name
// column, or a description longer than the description column.
void CheckName(std::string_view name, std::string_view what);
void CheckDescription(std::string_view description);

enum class LockedTable { Items, Attributes };

// Locks the row id of table until the transaction ends, where the engine
// locks rows (Connection::LockClause); a row that is not there locks
// nothing. Called before the row, or anything it stands for (an element's
// rights and contents), is read, so that what the operation reads stays as
// it read it until it commits.
void LockRow(Connection& connection, LockedTable table, std::int64_t id, RowLock lock);

// The item's type code; nullopt for no such item.
std::optional<std::int64_t> ItemType(Connection& connection, std::int64_t itemId);

// Creates an attribute of itemId from a base attribute the caller can view:
// its data type, format and source, its parameters and properties, as one
// consistent copy (the base is locked against change while it is read). An
// empty name or description takes the base's. Returns the new attribute's
// ID.
std::int64_t CreateAttributeFromBase(Connection& connection, const Caller& caller,
                                     std::int64_t itemId, std::int64_t baseId, std::string name,
                                     std::string description, std::int32_t icon);

// Copies the parameters and properties of attribute from to attribute to.
void CopyParametersAndProperties(Connection& connection, std::int64_t to, std::int64_t from);

// Sets the value of the attribute's parameters with each entry's Index.
// kInvalidArgument when the attribute has no parameter with that Index or a
// value is longer than the value column.
void ApplyParameters(Connection& connection, std::int64_t attributeId,
                     const std::vector<ParameterEntry>& entries);

enum class PermissionTarget { Item, Attribute };

// Inserts or updates one permission per entry. When mayAdminister is false,
// an entry that would change anything (a new login, other flags) raises
// kAccessDenied; unchanged entries pass. kInvalidArgument for an unknown
// login ID. The caller has locked the element (RowLock::Update) unless it
// is new.
void StorePermissions(Connection& connection, PermissionTarget target, std::int64_t elementId,
                      const std::vector<PermissionEntry>& entries, bool mayAdminister);

}  // namespace kiv::portal
