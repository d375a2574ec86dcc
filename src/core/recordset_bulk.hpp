// Whole-column access to a Recordset's stored values, for codecs and for
// walks over large result tables that would otherwise read and write one
// Variant per cell through the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kiv/recordset.hpp"

namespace kiv::detail {

// The inside of a table (core/recordset_impl.hpp), for the functions here.
struct RecordsetAccess {
  static Recordset::Impl& Of(Recordset& table);
  static const Recordset::Impl& Of(const Recordset& table);
};

// --- in-place changes ------------------------------------------------------

// Whether a walk over every row may change stored values in place: the
// table is open and shows its rows in stored order (no filter, no sort) with
// no edit in progress, so that the cursor would visit each stored row once.
bool CanChangeInPlace(const Recordset& table);
// The stored values of a Double field or of a Date field (a Null cell holds
// 0; see StoredNulls); empty for a field of another type.
std::span<double> StoredDoubles(Recordset& table, std::int32_t field);
std::span<Date> StoredDates(Recordset& table, std::int32_t field);
const std::vector<bool>& StoredNulls(const Recordset& table, std::int32_t field);
// Leaves the cursor where a walk from MoveFirst to EOF leaves it, after
// values were changed in place (changed: at least one).
void EndInPlaceWalk(Recordset& table, bool changed);

// --- moving rows -------------------------------------------------------------

// Whether MoveRows may move from's rows into to: from can change in place,
// to is open without rows, and both have fields of the same types and sizes
// in the same order.
bool CanMoveRows(const Recordset& from, const Recordset& to);
// Moves every stored row of from into to, as appending them one by one
// would, without copying their values; from keeps its fields and no rows.
void MoveRows(Recordset& from, Recordset& to);

}  // namespace kiv::detail
