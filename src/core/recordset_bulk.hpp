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

// --- column-wise filling ---------------------------------------------------

class Column;

// Fills a table without rows one column at a time, for decoders that read a
// table column by column. Each value is converted as AppendRow converts it.
// Until Finish the table shows no rows; Finish checks that every column holds
// exactly the rows announced and leaves the table as appending them one by
// one with AppendRow would (the cursor where it was, a view showing them). A
// fill not finished (an error midway) empties every column again, so no
// half-built table remains. A column's room is reserved when its first value
// comes, so a decoder that frees what it has read of one column before
// starting the next holds no room for columns still to come.
class ColumnFill {
 public:
  // 3001 for a table with rows.
  ColumnFill(Recordset& table, std::size_t rows);
  ~ColumnFill();
  ColumnFill(const ColumnFill&) = delete;
  ColumnFill& operator=(const ColumnFill&) = delete;

  // Appends to one field's column: 3265 for an unknown field, 3001 past the
  // rows announced, -2147217887 for a value that does not fit (nothing is
  // appended).
  void Append(std::int32_t field, const Variant& value);
  // The values of a Double or a date field's column, made rows long at once
  // (every cell 0 and not Null) to be written in place, SetNull making a
  // cell Null; empty for a field of another type (filled by Append). 3001
  // for a column already begun.
  std::span<double> Doubles(std::int32_t field);
  std::span<Date> Dates(std::int32_t field);
  void SetNull(std::int32_t field, std::size_t row);
  // 3001 unless every column holds the rows announced (the fill then stays
  // unfinished).
  void Finish();

 private:
  Column& Filling(std::int32_t field);
  Column& Beginning(std::int32_t field);

  Recordset::Impl& impl_;
  std::size_t rows_;
  bool finished_ = false;
};

}  // namespace kiv::detail
