#include <bit>
#include <cstdint>
#include <vector>

#include "core/recordset_bulk.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "time/result_tables.hpp"
#include "time/zone_converter.hpp"

namespace kiv {
namespace {

// Values of these types never read as dates.
bool HoldsNoDates(std::int32_t type) {
  // A type missing from this list is treated as one that may hold date texts, which rules out the
  // direct pass but skips no value.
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

// Converts the cells of the Date fields in place, one column after the
// other, as the walk through the cursor would, when the table allows it and
// has no field whose texts the walk would convert; false (nothing done)
// otherwise.
bool ConvertInPlace(Recordset& rs, detail::ZoneConverter& zone,
                    const std::vector<std::int32_t>& types) {
  if (!detail::CanChangeInPlace(rs)) return false;
  std::vector<std::int32_t> dateFields;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(types.size()); ++i) {
    if (detail::IsDateFieldType(types[i])) {
      dateFields.push_back(i);
    } else if (!HoldsNoDates(types[i])) {
      return false;
    }
  }
  bool changed = false;
  for (const auto field : dateFields) {
    auto dates = detail::StoredDates(rs, field);
    const auto& nulls = detail::StoredNulls(rs, field);
    for (std::size_t row = 0; row < dates.size(); ++row) {
      if (nulls[row] || dates[row].Serial() == 0) continue;
      // Only cells that change are written: in UTC, whole seconds stay.
      const Date local = zone.UtcToLocal(dates[row]);
      if (std::bit_cast<std::uint64_t>(local.Serial()) ==
          std::bit_cast<std::uint64_t>(dates[row].Serial())) {
        continue;
      }
      dates[row] = local;
      changed = true;
    }
  }
  detail::EndInPlaceWalk(rs, changed);
  return true;
}

}  // namespace

void ConvertResultTimesToLocal(const RecordsetPtr& table) {
  if (!detail::HasRecords(table)) return;
  Recordset& rs = *table;
  detail::ZoneConverter zone(CurrentTimeZone());
  std::vector<std::int32_t> types(static_cast<std::size_t>(rs.FieldCount()));
  for (std::int32_t i = 0; i < rs.FieldCount(); ++i) types[i] = rs.Fields(i).Type();
  if (ConvertInPlace(rs, zone, types)) return;
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    bool changed = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(types.size()); ++i) {
      if (detail::IsDateFieldType(types[i])) {
        // The local copy keeps date independent of the field that is overwritten below.
        const Variant value = rs.Value(i);
        const Date* date = value.Get<Date>();
        if (date != nullptr && date->Serial() != 0) {
          rs.SetValue(i, zone.UtcToLocal(*date));
          changed = true;
        }
      } else if (!HoldsNoDates(types[i])) {
        const Variant value = rs.Value(i);
        if (!value.IsNull() && IsDateTimeText(value)) {
          // The result goes back as text, not as a Date.
          rs.SetValue(i, FormatDateTimeText(zone.UtcToLocal(CDate(value))));
          changed = true;
        }
      }
    }
    // One Update covers all changed fields of the record and must come before the cursor moves on.
    if (changed) rs.Update();
    rs.MoveNext();
  }
}

}  // namespace kiv
