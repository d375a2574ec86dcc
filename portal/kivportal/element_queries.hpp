// The read operations on the configuration: Elements, Element and GetItem.
// Elements the login cannot view are left out; an element that does not
// exist or is not visible gives an open table without rows.
#pragma once

#include <cstdint>

#include "auth.hpp"
#include "kiv/portal_service.hpp"
#include "store.hpp"

namespace kiv::portal {

// elementType is a kivElementType; id is the parent item (items, -1 for the
// top level), the item (attributes, item properties, item permissions), the
// attribute (parameters, attribute properties, attribute permissions), or
// ignored (logins). Raises kInvalidArgument for another type.
RecordsetPtr QueryElements(Connection& connection, const Caller& caller, std::int32_t elementType,
                           std::int64_t id);
// One item (type 0) or attribute (type 1) by ID, in the table layout of
// QueryElements.
RecordsetPtr QueryElement(Connection& connection, const Caller& caller, std::int32_t elementType,
                          std::int64_t id);
// The seven outputs for an item (-1: the top level). False, with empty
// tables, when the item does not exist or is not visible.
bool QueryItem(Connection& connection, const Caller& caller, std::int64_t itemId,
               ItemOutputs& outputs);

}  // namespace kiv::portal
