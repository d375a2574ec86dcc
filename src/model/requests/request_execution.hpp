// The decisions and the hand-out of a data request, apart from the service
// call: which formats the requests have, whether their parameters differ, and
// which returned table goes to which request. None of these raises.
#pragma once

#include "kiv/enums.hpp"
#include "kiv/recordset.hpp"
#include "kiv/requests.hpp"
#include "kiv/variant.hpp"

namespace kiv::detail {

// True when every request's attribute has that data format (also for an
// empty collection).
bool AllRequestsHaveFormat(const KivDataRequests& requests, kivDataFmt format);

// True when two requests (or one with itself) hold parameters of the same
// name, without regard to letter case, whose values compare unequal; a Null
// value is never unequal, a value that cannot be compared (an array, an
// object) always is. False for fewer than two requests.
bool RequestParametersDiffer(const KivDataRequests& requests);

// Hands the service's answer out. Combined: element 0 becomes the
// collection's Data. Otherwise each request gets the element named by the
// "ArrayIndex" of the first row of its attribute in the returned request
// table; an index of -1, out of range or naming no table leaves it without
// data. False for an Empty answer, or when the table names no attribute.
bool DistributeResults(const Variant& result, const RecordsetPtr& table, bool combine,
                       KivDataRequests& requests);

// Shapes what was handed out, by the formats of the requests: time series
// named or merged, alarms converted to local time, single values localised
// and converted; in a mixed collection a combined table is localised and
// converted, and each request's table is shaped by its format.
void ShapeResults(KivDataRequests& requests, bool split);

}  // namespace kiv::detail
