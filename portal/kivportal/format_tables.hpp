// The result tables of the data formats other than time series.
//
//   single value   "DateTime" (UTC, when written), "Value" (typed by the
//                  attribute's data type); no row before the first write
//   multi value    "Index", "Name", "Value"
//   table          the columns and rows stored for the attribute
//   alarms         "DateTime", "Priority", "State", "Message"; range and
//                  MAXROWS as for time series
//   report         "Title", "ContentType", "Content" (the rendered report)
//   web address    "Title", "URL"
//   unknown        "Value", no rows
#pragma once

#include <cstdint>

#include "kiv/recordset.hpp"
#include "request_parameters.hpp"
#include "store.hpp"

namespace kiv::portal {

RecordsetPtr FormatTable(Connection& connection, std::int64_t attributeId, std::int32_t dataFormat,
                         std::int32_t dataType, const RequestParameters& parameters);

}  // namespace kiv::portal
