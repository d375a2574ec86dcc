// Rows appended from typed values rather than Variants, for the large
// tables that the service builds row by row while it reads them.
#pragma once

#include <optional>

#include "kiv/recordset.hpp"

namespace kiv::detail {

// Appends a row of a date and a Double (nullopt: Null) to a table of two
// fields, as AppendRow with the two as Variants would, without the Variants
// where the fields store these types: 3001 for a table of other fields.
void AppendDateDoubleRow(Recordset& table, Date date, std::optional<double> value);

}  // namespace kiv::detail
