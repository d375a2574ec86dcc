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

// The item's type code; nullopt for no such item.
std::optional<std::int64_t> ItemType(Connection& connection, std::int64_t itemId);

// Creates an attribute of itemId from a base attribute the caller can view:
// its data type, format and source, its parameters and properties. An empty
// name or description takes the base's. Returns the new attribute's ID.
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
// login ID.
void StorePermissions(Connection& connection, PermissionTarget target, std::int64_t elementId,
                      const std::vector<PermissionEntry>& entries, bool mayAdminister);

}  // namespace kiv::portal
