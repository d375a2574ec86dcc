/*
 * Builds the tables that the collecting thread hands out from the portal's UTC rows. Both
 * functions give null for a closed or empty table, so that no event is raised, and otherwise fill
 * a new table, convert its times to local and rewind it to the first row.
 */
#include "model/subscriptions/delivery_tables.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv/time_zone.hpp"
#include "model/requests/result_shaping.hpp"

namespace kiv::detail {
namespace {

bool HasRows(Recordset& table) {
  return table.State() == adStateOpen && table.StoredRowCount() > 0;
}

// The index of a column the portal always sends; a missing one raises as
// the table does (3265).
std::int32_t RequireField(Recordset& table, std::string_view name) {
  return table.Fields(name).Index();
}

// Whether utc falls in daylight-saving time in zone: its local time is off
// UTC by the daylight bias.
bool IsDaylight(const TimeZoneInformation& zone, Date utc) {
  if (!zone.HasDaylightTime()) return false;
  // Serials count days, so the difference is scaled to minutes and rounded to drop floating-point
  // error before the exact comparison.
  const double minutes = std::round((UtcToLocal(utc).Serial() - utc.Serial()) * 24 * 60);
  // Biases are minutes added to local time to get UTC: with bias -60 and daylightBias -60, local
  // time is 120 minutes ahead in summer and 60 in winter, so only 120 matches.
  return minutes == -static_cast<double>(zone.bias + zone.daylightBias);
}

}  // namespace

RecordsetPtr DeliveryTable(Recordset& changes) {
  if (!HasRows(changes)) return nullptr;
  const std::int32_t sequence = RequireField(changes, "Sequence");
  const std::int32_t attribute = RequireField(changes, "AttributeID");
  const std::int32_t time = RequireField(changes, "DateTime");
  const std::int32_t value = RequireField(changes, "Value");
  // Optional, unlike the four above: a negative index leaves the column out of the result.
  const std::int32_t quality = changes.FindField("Quality");

  auto table = Recordset::Create();
  table->AppendField("AttributeID", adInteger, 4, adFldIsNullable);
  table->AppendField("DateTime", adDate, 8, adFldIsNullable);
  table->AppendField("Daylight", adBoolean, 2, adFldIsNullable);
  table->AppendField("Value", adVariant, 0, adFldIsNullable);
  table->AppendField("Sequence", adDouble, 8, adFldIsNullable);
  if (quality >= 0) {
    table->AppendField("Quality", changes.Fields(quality).Type(),
                       changes.Fields(quality).DefinedSize(), adFldIsNullable);
  }
  table->Open();
  const auto zone = CurrentTimeZone();
  const std::size_t rows = changes.StoredRowCount();
  table->Reserve(rows);
  // Cells follow the order of the AppendField calls above; the one buffer serves every row.
  std::vector<Variant> row(quality >= 0 ? 6 : 5);
  for (std::size_t i = 0; i < rows; ++i) {
    const Variant when = changes.StoredValue(i, time);
    const Date* utc = when.Get<Date>();
    row[0] = changes.StoredValue(i, attribute);
    row[1] = when;
    // Worked out while the time is still UTC, since both passes of the repeated hour read the same
    // once converted. A time that is no date gets a null flag.
    row[2] = utc ? Variant(IsDaylight(zone, *utc)) : Variant::Null();
    row[3] = changes.StoredValue(i, value);
    row[4] = changes.StoredValue(i, sequence);
    if (quality >= 0) row[5] = changes.StoredValue(i, quality);
    table->AppendRow(row);
  }
  ConvertToLocal(table);
  table->MoveFirst();
  return table;
}

RecordsetPtr GapTable(Recordset& gaps) {
  if (!HasRows(gaps)) return nullptr;
  // Converting a copy leaves the caller's table in UTC.
  auto table = std::make_shared<Recordset>(gaps);
  ConvertToLocal(table);
  table->MoveFirst();
  return table;
}

}  // namespace kiv::detail
