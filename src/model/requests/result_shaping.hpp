// The final form of data-request results: value columns named after the
// requested attributes, separate time-series tables merged into one, and
// every shaped table converted to the user's decimal separator and to local
// time. None of these raises: a failing step is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kiv/enums.hpp"
#include "kiv/recordset.hpp"
#include "kiv/requests.hpp"

namespace kiv::detail {

// LocaliseDecimalPoints, then ConvertResultTimesToLocal; errors of the table
// are absorbed, each conversion runs whatever the other did.
void LocaliseAndConvert(const RecordsetPtr& table);
// ConvertResultTimesToLocal, its errors absorbed.
void ConvertToLocal(const RecordsetPtr& table);

// The name of a request's value column in a service table: the attribute's
// preferred name for AttributeName, else its ID ("1234"). Error 91 for a
// request without an attribute.
std::string ResultColumnName(const KivDataRequest& request, AttribDspAsConstants displayAs);
// The same in a merged table: the preferred name, else "ID1234".
std::string MergedColumnName(const KivDataRequest& request, AttribDspAsConstants displayAs);

// Combined: names the collection's table. Split: merges the requests'
// tables into the collection's Data, clears theirs and sets Combine. Else
// names each request's table. False for an empty collection or a failing
// step.
bool ShapeTimeSeriesResults(KivDataRequests& requests, bool split);
bool ShapeCombinedData(KivDataRequests& requests);
bool ShapeRequestData(KivDataRequest& request, AttribDspAsConstants displayAs);

// Gives column i of table the name names[i] (an empty or missing entry keeps
// the name); the table is rebuilt into a new one only when a name changes,
// and a read-only table that is not rebuilt is replaced by an updatable
// copy. A column whose new name is already taken keeps its own name (or is
// left out when that is taken too); values never move to another column.
// Then, in every case, the table's decimal points are localised and its
// times converted to local time. False (the table not renamed) for no
// names, a table that is not open or one with fewer than two columns.
bool RenameColumns(RecordsetPtr& table, const std::vector<std::string>& names);

// Appends to table (closed, without rows) a column with column's type and
// size, nullable, named name (column's own name when empty). False, and
// nothing added, when that fails (a name already present).
bool AddColumnLike(Recordset& table, const Field& column, std::string_view name);

// A new updatable table (client cursor, dynamic) with table's columns and
// all its rows; an empty pointer when the copy fails.
RecordsetPtr CopyToUpdatableTable(Recordset& table);

// One table with "DateTime" and a column per request (named by
// MergedColumnName; a text column for a request without a table) and a row
// per distinct time, ascending; each cell holds the first value of that
// request at that time. A request whose column cannot be added under its
// name gets "Value" followed by its position; when that fails too its values
// are left out. Localised, converted to local time, at its first row. An
// empty pointer for an empty collection.
RecordsetPtr MergeTimeSeries(KivDataRequests& requests);

}  // namespace kiv::detail
