// The Icons operation: every configured icon with its icon-file bytes.
#pragma once

#include "kiv/recordset.hpp"
#include "store.hpp"

namespace kiv::portal {

// "ID", "Name", "Normal", "Selected", "Large"; an image that is not stored
// is Null. Every login may read the icons.
RecordsetPtr QueryIcons(Connection& connection);

}  // namespace kiv::portal
