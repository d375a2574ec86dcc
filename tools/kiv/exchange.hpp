// Data requests whose result tables hold UTC times, so that every time can
// be written with the offset in force then (also in the hour that repeats
// when daylight-saving time ends) or in UTC.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/requests.hpp"

namespace kiv::cli {

// Reads the requests' time parameters (expressions, daylight markers) in the
// local zone as the library would and puts in their UTC text, then runs the
// data request with UTC as the zone, so that the results are not turned into
// local time. what names the request in the progress line (interrupt.hpp).
// Errors of the request pass through.
void RequestInUtc(KivConnection& connection, const std::shared_ptr<KivDataRequests>& requests,
                  const std::string& what, bool progress = true);

// A copy of the attribute's own request parameters, to change for one
// request.
std::shared_ptr<KivDataParameters> OwnParameters(KivAttribute& attribute);

// One result table of a request and the attributes whose values it holds.
struct ResultTable {
  // The attributes' paths joined by ", "; the title of the table.
  std::string name;
  std::vector<std::string> attributes;
  // Empty when the attribute gave no result.
  RecordsetPtr data;
};

// The result tables of a request that ran: the combined table (of the
// requests without a table of their own) first, then the others in the
// order of the requests.
std::vector<ResultTable> ResultTables(const KivDataRequests& requests);

}  // namespace kiv::cli
