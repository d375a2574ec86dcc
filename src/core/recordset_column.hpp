// Column storage of a Recordset: one vector of the field's own type and a
// null bitmap per field. Storing converts the value to the field's type;
// a value that does not fit raises kRsValueDoesNotFit before anything
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/variant.hpp"

namespace kiv::detail {

class Column {
 public:
  virtual ~Column() = default;

  // A column of the same type and size holding the same values.
  virtual std::unique_ptr<Column> Clone() const = 0;
  // A column of the same type and size without values.
  virtual std::unique_ptr<Column> CloneEmpty() const = 0;

  std::size_t Size() const { return nulls_.size(); }
  bool IsNull(std::size_t row) const { return nulls_[row]; }
  const std::vector<bool>& Nulls() const { return nulls_; }

  // Convert and store; kRsValueDoesNotFit when the value does not fit.
  virtual void Append(const Variant& value) = 0;
  virtual void Set(std::size_t row, const Variant& value) = 0;
  // Copy one stored value of a column of the same type, unconverted.
  virtual void AppendFrom(const Column& other, std::size_t otherRow) = 0;
  virtual void SetFrom(std::size_t row, const Column& other, std::size_t otherRow) = 0;
  virtual void PopBack() = 0;
  virtual void Reserve(std::size_t rows) = 0;
  virtual void Clear() = 0;

  virtual Variant Get(std::size_t row) const = 0;
  // Bytes of the stored value (UTF-8 for text); 0 for Null.
  virtual std::int64_t ActualSize(std::size_t row) const = 0;

  // The stored values of a Double or a Date column (a Null cell holds 0),
  // for walks that change many of them in place; empty for other types.
  virtual std::span<double> Doubles() { return {}; }
  virtual std::span<Date> Dates() { return {}; }

  // The criteria value converted to the column's type, or nullopt when it
  // cannot be (no row can then match).
  virtual std::optional<Variant> FilterTarget(std::string_view text) const = 0;
  // Keeps the rows (stored indexes) whose value equals a target made by
  // FilterTarget (text without regard to letter case); Null never matches.
  virtual void KeepMatching(std::vector<std::uint32_t>& rows, const Variant& target) const = 0;
  // Orders rows (stored indexes) by value, ties kept in their given order;
  // Nulls first ascending, last descending.
  virtual void SortRows(std::vector<std::uint32_t>& rows, bool descending) const = 0;

  // Appends a Double to a Double column, or a Date to a date column, as it
  // is stored, for builders that append without a Variant per cell; false,
  // nothing appended, for a column of another type.
  virtual bool AppendAsStored(double) { return false; }
  virtual bool AppendAsStored(Date) { return false; }
  // For decoders that fill a column in place: an empty Double or date
  // column made rows long (every cell 0 and not Null), its values returned;
  // MarkNull makes a cell Null (its value stays 0). Empty for other columns,
  // which stay as they are.
  virtual std::span<double> ResizeDoubles(std::size_t) { return {}; }
  virtual std::span<Date> ResizeDates(std::size_t) { return {}; }
  void MarkNull(std::size_t row) { nulls_[row] = true; }

 protected:
  std::vector<bool> nulls_;
};

// Owns a column; a copy owns a clone.
class ColumnPtr {
 public:
  ColumnPtr() = default;
  ColumnPtr(std::unique_ptr<Column> column) : column_(std::move(column)) {}
  ColumnPtr(const ColumnPtr& other) : column_(other ? other->Clone() : nullptr) {}
  ColumnPtr& operator=(const ColumnPtr& other) {
    column_ = other ? other->Clone() : nullptr;
    return *this;
  }
  ColumnPtr(ColumnPtr&&) noexcept = default;
  ColumnPtr& operator=(ColumnPtr&&) noexcept = default;

  Column* operator->() const { return column_.get(); }
  Column& operator*() const { return *column_; }
  explicit operator bool() const { return column_ != nullptr; }

 private:
  std::unique_ptr<Column> column_;
};

// A column for a field type code; kRsInvalidArgument for an unknown code.
std::unique_ptr<Column> MakeColumn(std::int32_t type, std::int32_t definedSize);

// KeysEqual, without its case folding when both texts are ASCII.
bool KeysMatch(std::string_view a, std::string_view b);

// Characters of a UTF-8 text; byte offset of the character at a position.
std::size_t Utf8Length(std::string_view text);
std::size_t Utf8Offset(std::string_view text, std::size_t characters);

}  // namespace kiv::detail
