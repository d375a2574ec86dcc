#include <vector>

#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "time/result_tables.hpp"
#include "time/zone_converter.hpp"

namespace kiv {
namespace {

// Values of these types never read as dates.
bool HoldsNoDates(std::int32_t type) {
  switch (type) {
    case adSmallInt:
    case adInteger:
    case adSingle:
    case adDouble:
    case adCurrency:
    case adBoolean:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adVarBinary:
    case adLongVarBinary:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ConvertResultTimesToLocal(const RecordsetPtr& table) {
  if (!detail::HasRecords(table)) return;
  Recordset& rs = *table;
  detail::ZoneConverter zone(CurrentTimeZone());
  std::vector<std::int32_t> types(static_cast<std::size_t>(rs.FieldCount()));
  for (std::int32_t i = 0; i < rs.FieldCount(); ++i) types[i] = rs.Fields(i).Type();
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    bool changed = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(types.size()); ++i) {
      if (detail::IsDateFieldType(types[i])) {
        const Variant value = rs.Value(i);
        const Date* date = value.Get<Date>();
        if (date != nullptr && date->Serial() != 0) {
          rs.SetValue(i, zone.UtcToLocal(*date));
          changed = true;
        }
      } else if (!HoldsNoDates(types[i])) {
        const Variant value = rs.Value(i);
        if (!value.IsNull() && IsDateTimeText(value)) {
          rs.SetValue(i, FormatDateTimeText(zone.UtcToLocal(CDate(value))));
          changed = true;
        }
      }
    }
    if (changed) rs.Update();
    rs.MoveNext();
  }
}

}  // namespace kiv
