// The changes the durability tests make while the store is cut off (items of
// three attributes saved in one call, single values written one after
// another), and what they check in the database file afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/portal_service.hpp"
#include "sqlite.hpp"

namespace kiv::testing {

constexpr int kAttributesPerSave = 3;

// Saves an item named name under parent (-1: the top level) with attributes
// attributes made from base; answers the new attribute IDs and sets *itemId
// to the item's.
Variant SaveItemFrom(PortalService& service, std::string cs, std::int32_t base, std::int32_t parent,
                     std::string name, int attributes, std::int32_t* itemId = nullptr);

// Writes n as the single value of attribute; false when the service answered
// with a refusal.
bool WriteNumber(PortalService& service, std::string cs, std::int32_t attribute, std::int64_t n);

// What is wrong with the file's structure: the integrity check, rows that
// refer to nothing, and items under a top-level "Round ..." item that do not
// have all kAttributesPerSave attributes. Sets stored to the IDs of the
// items under those parents.
std::vector<std::string> StructureProblems(portal::SqliteConnection& connection,
                                           std::vector<std::int32_t>& stored);

// The number stored as attribute's single value, if there is one.
std::optional<std::int64_t> StoredNumber(portal::SqliteConnection& connection,
                                         std::int32_t attribute);

}  // namespace kiv::testing
