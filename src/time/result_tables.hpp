// What the walks over result tables share.
#pragma once

#include <cstdint>

#include "kiv/recordset.hpp"

namespace kiv::detail {

// Date, database date, database time, database timestamp.
inline bool IsDateFieldType(std::int32_t type) {
  return type == adDate || type == adDBDate || type == adDBTime || type == adDBTimeStamp;
}

// True for an open table that reports at least one record; a table that
// cannot count, or cannot be asked because it is closed, has none.
inline bool HasRecords(const RecordsetPtr& table) {
  return table && (table->State() & adStateOpen) != 0 && table->RecordCount() >= 1;
}

}  // namespace kiv::detail
