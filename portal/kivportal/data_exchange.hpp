// DataRequest and CommitData.
//
// DataRequest reads the request table ("AttribID", "Alias", "ParamName",
// "ParamValue", "ArrayIndex"): the rows of one AttribID, in the order the
// IDs first appear, make one request. Every requested attribute needs View
// and DataRead. The answer is an array of tables: with combine, element 0
// holds all time-series requests in one table ("DateTime" and one value
// column per request, named by its alias) and the other requests follow;
// without, one element per request. Each row's ArrayIndex receives the
// element of its request. A table without rows gives Empty.
//
// CommitData writes each row ("AttributeID", "Value") of the write table to
// a single-value attribute; the answer is the empty text when every value
// was stored, else a message and nothing is stored.
#pragma once

#include <cstddef>
#include <string>

#include "auth.hpp"
#include "kiv/recordset.hpp"
#include "store.hpp"

namespace kiv::portal {

Variant RunDataRequest(Connection& connection, const Caller& caller, bool combine,
                       const RecordsetPtr& requestTable, std::size_t maxRows);
// Whether the request table asks for one attribute's values at most (a
// table RunDataRequest refuses counts as more).
bool RequestsOneAttribute(const RecordsetPtr& requestTable);

std::string CommitValues(Connection& connection, const Caller& caller,
                         const RecordsetPtr& writeTable);

}  // namespace kiv::portal
