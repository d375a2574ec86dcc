// The tables a subscription hands out, made from the portal's answer to
// Changes: its changes in local time with the daylight flag that tells the
// repeated hour's two passes apart, and its gaps in local time.
#pragma once

#include "kiv/recordset.hpp"

namespace kiv::detail {

// The delivery table (kiv/subscription.hpp, Events::Delivery) of the
// portal's changes table, in the current zone; an empty pointer when it
// holds no rows. Error 3265 when a column the portal always sends is
// missing.
RecordsetPtr DeliveryTable(Recordset& changes);

// A copy of the portal's gaps table with its times in local time; an empty
// pointer when it holds no rows.
RecordsetPtr GapTable(Recordset& gaps);

}  // namespace kiv::detail
