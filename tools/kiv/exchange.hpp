// Data requests whose result tables hold UTC times, so that every time can
// be written with the offset in force then (also in the hour that repeats
// when daylight-saving time ends) or in UTC.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/requests.hpp"
#include "kiv/subscription.hpp"

namespace kiv::cli {

// How the time series of a request come back.
enum class SeriesTables {
  // In one table (the library combines the time series of one exchange).
  Together,
  // Each in a table of its own, holding that series' own samples only.
  Apart,
};

// Runs the requests as kiv shows them. Reads their time parameters
// (expressions, daylight markers) in the local zone as the library would and
// puts in their UTC text, in the order of the requests; then asks, with UTC
// as the zone so that the results are not turned into local time. Two or
// more time series are asked in one exchange, which combines them (Apart:
// each in one of its own), the other attributes in another, where each gets
// a table of its own; a single time series is asked with the others. (The
// library combines time series only: asked to combine a collection of mixed
// formats it keeps the combined table alone.) Returns the collections asked,
// the combined time series first, each in the order of the requests;
// requests itself gets no data. what names the request in the progress line
// (interrupt.hpp). Errors of the requests pass through.
std::vector<KivDataRequestsPtr> RequestInUtc(KivConnection& connection,
                                             const KivDataRequests& requests, SeriesTables series,
                                             const std::string& what, bool progress = true);

// Starts the subscription with UTC as the zone, so that its deliveries hold
// UTC times as RequestInUtc's tables do. Its errors pass through.
void StartInUtc(KivSubscription& subscription);

// A copy of the attribute's own request parameters, to change for one
// request.
std::shared_ptr<KivDataParameters> OwnParameters(KivAttribute& attribute);

// One result table of a request and the attributes whose values it holds.
struct ResultTable {
  // The attributes' paths joined by ", "; the title of the table.
  std::string name;
  std::vector<std::string> attributes;
  // The same attributes.
  std::vector<std::shared_ptr<KivAttribute>> sources;
  // Empty when the attribute gave no result.
  RecordsetPtr data;
};

// The result tables of the collections that RequestInUtc asked, in their
// order: of each, the combined table (of the requests without a table of
// their own) first, then the others in the order of the requests.
std::vector<ResultTable> ResultTables(const std::vector<KivDataRequestsPtr>& exchanges);

}  // namespace kiv::cli
