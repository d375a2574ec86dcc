// A table of named, typed columns and rows with one current-row cursor: what
// the portal service returns and what the library builds to send requests and
// hand results to callers.
//
// Values are stored column by column in their field's type, so a table costs
// little more than its values. Assigning a value converts it to the field's
// type; a value that does not fit (a text longer than the declared size, a
// text that is no number for a numeric field, an overflow) raises and leaves
// the field unchanged. Null always fits; Empty, and for number, date and
// Boolean fields the empty text, store Null (a Variant field keeps Empty).
// Text sizes count characters; DefinedSize <= 0 and the long types 8, 201,
// 203 and 205 have no limit; 204 limits bytes.
//
// Values come back as the field's type: 16, 17 and 2 as Integer, 3 as Long,
// 20 as Double (the variant has no 64-bit integer), the date types as Date,
// text as String, binary as Bytes.
//
// A new table reports CursorLocation 3 (client), CursorType 3 (static) and
// LockType 3 (optimistic); these are plain values that change nothing.
//
// Errors (kiv::Error, source "Recordset"):
//   3704 the operation needs an open table (Value, Move*, AddNew, Filter, ...)
//   3705 the operation needs a closed table (AppendField, Open)
//   3021 no current record (BOF or EOF)
//   3265 no field of that name or position
//   3001 an argument is not valid (bad filter or sort text, bad type code,
//        duplicate field name, too many values for AppendRow)
//   -2147217887 a value does not fit its field (the field keeps its value)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// Field type codes.
enum DataTypeEnum : std::int32_t {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adBoolean = 11,
  adVariant = 12,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adBigInt = 20,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

inline constexpr std::int32_t adFldUnspecified = -1;
inline constexpr std::int32_t adFldIsNullable = 32;
inline constexpr std::int32_t adStateClosed = 0;
inline constexpr std::int32_t adStateOpen = 1;
inline constexpr std::int32_t adLockReadOnly = 1;
inline constexpr std::int32_t adLockOptimistic = 3;
inline constexpr std::int32_t adUseClient = 3;
inline constexpr std::int32_t adOpenDynamic = 2;
inline constexpr std::int32_t adEditNone = 0;
inline constexpr std::int32_t adEditInProgress = 1;
inline constexpr std::int32_t adEditAdd = 2;

// RecordCount when the table cannot give a count.
inline constexpr std::int64_t kRecordCountUnknown = -1;

class Recordset;
namespace detail {
struct RecordsetAccess;
}

// A handle on one field (column) of a Recordset; Value reads and writes the
// current row. Valid while its Recordset lives and the field exists.
class KIV_API Field {
 public:
  const std::string& Name() const;
  std::int32_t Type() const;
  std::int32_t DefinedSize() const;
  std::int32_t Attributes() const;
  Variant Value() const;
  void Value(const Variant& value);
  // Length in bytes of the current value (text in UTF-8, binary as stored,
  // numbers their platform size); 0 for Null.
  std::int64_t ActualSize() const;
  // The next count bytes of a binary value (as Bytes) or count characters of
  // a text value (as String), from where the previous call on this row and
  // field stopped; reading another row or field starts over. Null when
  // nothing is left or the value is Null; 3001 for other types.
  Variant GetChunk(std::int64_t count);
  std::int32_t Index() const { return index_; }

 private:
  friend class Recordset;
  Field(Recordset* owner, std::int32_t index) : owner_(owner), index_(index) {}
  Recordset* owner_;
  std::int32_t index_;
};

class KIV_API Recordset : public Object {
 public:
  static std::shared_ptr<Recordset> Create();

  Recordset();
  ~Recordset() override;
  Recordset(const Recordset&);  // deep copy, cursor included
  Recordset& operator=(const Recordset&);

  // --- building ----------------------------------------------------------
  // Adds a column; only while closed and without rows. Duplicate names
  // (without regard to case) and unknown type codes are refused (3001).
  void AppendField(std::string name, std::int32_t type, std::int32_t definedSize = 0,
                   std::int32_t attributes = adFldUnspecified);
  // Opens a table built with AppendField (no source); cursor at BOF=EOF when
  // empty, else on the first row.
  void Open();
  // Drops rows, filter, sort and any edit, keeps the field list; State
  // becomes closed.
  void Close();
  std::int32_t State() const;
  // Service answers may report other state bits (e.g. still fetching).
  void SetState(std::int32_t state);

  std::int32_t CursorLocation() const;
  void CursorLocation(std::int32_t value);
  std::int32_t CursorType() const;
  void CursorType(std::int32_t value);
  std::int32_t LockType() const;
  void LockType(std::int32_t value);

  // --- fields ------------------------------------------------------------
  std::int32_t FieldCount() const;
  Field Fields(std::int32_t index);
  Field Fields(std::string_view name);  // name without regard to letter case
  // Position of a field by name, or -1.
  std::int32_t FindField(std::string_view name) const;

  // --- cursor ------------------------------------------------------------
  // BOF and EOF; EOF is a C macro, hence the Is prefix on both. Both are
  // true when no row is visible. Every move saves an edit in progress first.
  bool IsBOF() const;
  bool IsEOF() const;
  void MoveFirst();
  void MoveLast();
  // 3021 at EOF (MoveNext) or BOF (MovePrevious).
  void MoveNext();
  void MovePrevious();
  // Rows visible through the filter; kRecordCountUnknown when the table
  // cannot give a count (see SetRecordCountUnknown).
  std::int64_t RecordCount() const;
  // Service answers may come from a cursor that cannot count.
  void SetRecordCountUnknown(bool unknown);
  // 1-based position of the current row among the visible rows, or -1.
  std::int64_t AbsolutePosition() const;

  // --- values of the current row -----------------------------------------
  Variant Value(std::int32_t field) const;
  Variant Value(std::string_view field) const;
  // Writes into the current row (starting an edit when none is in progress);
  // 3021 without a current row.
  void SetValue(std::int32_t field, const Variant& value);
  void SetValue(std::string_view field, const Variant& value);

  // --- editing -----------------------------------------------------------
  // Saves an edit in progress, appends an empty row (all Null, shown at the
  // end of a filtered or sorted view) and makes it current; EditMode = add.
  void AddNew();
  // Saves the edit in progress; nothing to do without one. Moving the cursor
  // saves it too.
  void Update();
  // Drops the edit in progress: an added row disappears and the cursor goes
  // back where it was; an edited row gets its old values back.
  void CancelUpdate();
  std::int32_t EditMode() const;

  // --- views -------------------------------------------------------------
  // "Column=value": hides every row whose column differs (compared by value
  // in the column's type, so 3.5 matches no Integer; text without regard to
  // letter case; Null never matches).
  // Blanks around name and value are ignored; the value may be quoted as
  // 'it''s'. A value that cannot convert to the column's type hides every
  // row. The empty text removes the filter. Saves an edit in progress and
  // moves to the first visible row. 3001 for a text without "=" or naming
  // no field.
  void Filter(std::string_view criteria);
  const std::string& Filter() const;
  // "Column", "Column ASC" or "Column DESC", or several of them separated
  // by commas (the first the most significant); stable; Nulls first
  // ascending and last descending; numbers by value, text without regard to
  // letter case, False before True. Sorts the rows the filter shows. The
  // empty text restores the stored order. Saves an edit in progress and
  // moves to the first row. 3001 for an unknown or empty column name.
  void Sort(std::string_view columns);
  const std::string& Sort() const;

  // --- bulk access for codecs and benchmarks ------------------------------
  // Number of stored rows, whatever the filter.
  std::size_t StoredRowCount() const;
  // The value of a stored row (0-based, stored order); 3001 for a row past
  // the end, 3265 for an unknown field.
  Variant StoredValue(std::size_t row, std::int32_t field) const;
  // The stored values of a Double or a Date field in stored order, to read
  // a whole column at once; a Null cell holds 0 (StoredIsNull tells). Empty
  // for a field of another type; valid until the table next changes. 3265
  // for an unknown field.
  std::span<const double> StoredDoubles(std::int32_t field) const;
  std::span<const Date> StoredDates(std::int32_t field) const;
  // Whether a stored cell is Null; 3001 for a row past the end, 3265 for an
  // unknown field.
  bool StoredIsNull(std::size_t row, std::int32_t field) const;
  // Appends one stored row from values in field order, converting each;
  // missing trailing values are Null. On a value that does not fit nothing
  // is appended. Saves an edit in progress; the cursor stays where it is. A
  // filtered view shows the row when it matches; a sorted view shows it at
  // the end. Works on a closed table too (while building it).
  void AppendRow(const std::vector<Variant>& values);
  // Reserves room for rows.
  void Reserve(std::size_t rows);

  struct Impl;

 private:
  friend class Field;
  // The library's column-wise codecs and walks (src/core/recordset_bulk.*).
  friend struct detail::RecordsetAccess;
  std::unique_ptr<Impl> impl_;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

}  // namespace kiv
