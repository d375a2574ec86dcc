// The inside of a Recordset: fields with their column storage, the view
// (filter and sort), the cursor and the edit in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/recordset_column.hpp"
#include "kiv/recordset.hpp"

namespace kiv {

struct Recordset::Impl {
  struct FieldInfo {
    std::string name;
    std::int32_t type = adEmpty;
    std::int32_t definedSize = 0;
    std::int32_t attributes = adFldUnspecified;
    detail::ColumnPtr column;
    // The value before the edit in progress (one row), kept for reuse.
    detail::ColumnPtr backup;
  };

  // The cursor: before the first visible row, on one, or after the last.
  enum class Where { kBof, kRow, kEof };

  struct FilterState {
    std::int32_t field = -1;
    std::optional<Variant> target;  // nullopt: no row can match
  };

  struct SortState {
    std::int32_t field = -1;
    bool descending = false;
  };

  struct ChunkState {
    std::size_t row = 0;
    std::int32_t field = -1;
    std::size_t offset = 0;
  };

  // --- checks ---
  bool IsOpen() const { return (state & adStateOpen) != 0; }
  void RequireOpen() const;
  void RequireClosed() const;
  void RequireCurrentRow() const;
  std::int32_t RequireField(std::int32_t index) const;
  std::int32_t RequireField(std::string_view name) const;
  std::int32_t FindField(std::string_view name) const;

  // --- rows and the view ---
  std::size_t StoredRows() const { return rowCount; }
  std::size_t VisibleRows() const { return hasView ? view.size() : StoredRows(); }
  std::size_t StoredIndex(std::size_t visible) const { return hasView ? view[visible] : visible; }
  std::size_t CurrentRow() const { return StoredIndex(position); }
  bool OnRow() const { return where == Where::kRow && position < VisibleRows(); }
  // Rebuilds the view from the stored order: filter first, then sort.
  void RebuildView();
  // Adds a newly stored row to the view (kept when it passes the filter, or
  // always when added by AddNew).
  void ShowNewRow(std::size_t row, bool always);
  void RemoveLastRow();

  // --- cursor and editing ---
  void SaveEdit();
  void CancelEdit();
  void ToFirst();
  void SetCurrentValue(std::int32_t field, const Variant& value);

  std::vector<FieldInfo> fields;
  std::size_t rowCount = 0;
  std::int32_t state = adStateClosed;
  std::int32_t cursorLocation = adUseClient;
  std::int32_t cursorType = 3;  // static
  std::int32_t lockType = adLockOptimistic;
  bool recordCountUnknown = false;

  std::string filterText;
  std::string sortText;
  FilterState filter;
  std::vector<SortState> sort;  // most significant key first
  bool hasView = false;
  std::vector<std::uint32_t> view;  // stored indexes, when hasView

  Where where = Where::kBof;
  std::size_t position = 0;  // visible index, when where == kRow

  std::int32_t editMode = adEditNone;
  std::vector<std::int32_t> backedUp;  // fields whose backup the edit holds
  Where whereBeforeAdd = Where::kBof;
  std::size_t positionBeforeAdd = 0;

  ChunkState chunk;
};

}  // namespace kiv
