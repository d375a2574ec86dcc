// Recordsets to and from JSON, column by column:
//
//   {"$t":"recordset",
//    "fields":[{"name":"ID","type":3,"size":4,"attributes":-1}, ...],
//    "state":1, "lockType":3, "cursorLocation":3, "cursorType":2,
//    "countUnknown":false, "filter":"", "sort":"",
//    "rowCount":2, "columns":[[1,2], ...]}
//
// Written in this order (fields before columns); read in any order.
//
// Each column holds rowCount cells in the column form of its field's type
// (docs/protocol.md): null is Null, a plain JSON value is read as the field's
// type, and any tagged value is converted to it. Stored rows travel in stored
// order; the filter and sort travel as texts and are applied again on
// decoding, which leaves the cursor on the first visible row. An edit in
// progress does not travel.
#pragma once

#include "kiv/recordset.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {

// At most this many fields per table.
inline constexpr std::size_t kMaxFields = 4096;

void WriteRecordset(JsonWriter& out, Recordset& table, int depth = 0);
// Raises DecodeError for anything malformed, including values the table
// refuses (bad type codes, duplicate names, values that do not fit).
RecordsetPtr DecodeRecordset(const Json& json, int depth = 0, DecodeOptions* options = nullptr);
// The same, taking the document (DecodeVariant(Json&&)).
RecordsetPtr DecodeRecordset(Json&& json, int depth = 0, DecodeOptions* options = nullptr);

}  // namespace kiv::wire
