// Column texts: a number or date column of a Recordset as one JSON string
// instead of an array of cells, for large answers (docs/protocol.md,
// "Column texts"). Cells are separated by ","; an empty cell is Null.
//
//   number column   shortest round-trip decimal, "NaN", "Infinity", "-Infinity"
//   date column     integer milliseconds since the previous non-Null cell's
//                   time (the first: since 1970-01-01 00:00:00), the serial
//                   number following from the milliseconds exactly
//
// A date column is written this way only when every cell comes back to the
// very same serial number; otherwise the writer falls back to the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/recordset.hpp"

namespace kiv::wire {

enum class ColumnText { Number, Date };

// Appends the column's JSON string to out. Returns false, having appended
// nothing, when a value cannot be written in this form (a date without an
// exact millisecond form, a value of another kind).
bool WriteColumnText(std::string& out, ColumnText kind, Recordset& table, std::int32_t field);

// Appends value as its shortest round-trip text, or NaN, Infinity or
// -Infinity (the spellings of column texts, which PostgreSQL reads too).
void AppendNumber(std::string& out, double value);

// Date serial numbers and milliseconds since 1970-01-01 00:00:00 as the
// column text defines them.
double SerialFromMilliseconds(std::int64_t milliseconds);

// Reads the cells of one column text in order. Raises DecodeError for a bad
// cell and when the text holds fewer or more cells than read (at once, for a
// text too short to hold the cells).
class ColumnTextReader {
 public:
  ColumnTextReader(std::string_view text, ColumnText kind, std::size_t cells);
  // The next cell: Null, a Double, or a Date.
  Variant Next();
  // The same without a Variant: false for Null (value untouched), else true
  // with the Double, or the Date's serial number.
  bool Next(double& value);
  // DecodeError unless every cell has been read.
  void Finish() const;

 private:
  std::string_view Cell();

  std::string_view text_;
  ColumnText kind_;
  std::size_t left_;
  std::size_t pos_ = 0;
  std::int64_t time_ = 0;
};

}  // namespace kiv::wire
