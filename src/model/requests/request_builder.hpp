// The request table that a data request sends to the portal service: one row
// per parameter of every request ("AttribID", "Alias", "ParamName",
// "ParamValue", "ArrayIndex"), each value resolved to the text the service
// reads (expressions evaluated, dates converted from local time to UTC
// date-time text). Neither operation raises.
#pragma once

#include "kiv/recordset.hpp"
#include "kiv/requests.hpp"

namespace kiv::detail {

// Column positions of the request table.
enum RequestColumn : std::int32_t {
  kColumnAttribId = 0,
  kColumnAlias = 1,
  kColumnParamName = 2,
  kColumnParamValue = 3,
  kColumnArrayIndex = 4,
};

// A new, open, empty request table; as far as it could be made when a step
// fails.
RecordsetPtr CreateRequestTable();

// Clears the Data of the collection and of every request and writes the
// rows of the collection into a new request table, which table receives in
// every case. Rows for requests in order, within each for its parameters in
// order; a request without parameters gives one row with empty name and
// value. A cell whose value does not fit its column stays Null. False when
// no open table could be made.
bool BuildRequestTable(KivDataRequests& requests, RecordsetPtr& table);

}  // namespace kiv::detail
