/*
 * Appends a row to a two-field table, storing the values directly where the column types allow and
 * converting them through a Variant otherwise.
 */
#include "core/recordset_typed_rows.hpp"

#include "core/recordset_bulk.hpp"
#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv::detail {

void AppendDateDoubleRow(Recordset& table, Date date, std::optional<double> value) {
  auto& impl = RecordsetAccess::Of(table);
  if (impl.fields.size() != 2) RaiseRecordsetError(kRsInvalidArgument);
  // Ends a pending AddNew, whose cancelling would otherwise remove this row as the last one.
  impl.SaveEdit();
  auto& dates = *impl.fields[0].column;
  auto& values = *impl.fields[1].column;
  if (!dates.AppendAsStored(date)) dates.Append(Variant(date));
  try {
    if (!value) {
      values.Append(Variant::Null());
    } else if (!values.AppendAsStored(*value)) {
      values.Append(Variant(*value));
    }
  } catch (...) {
    // Takes the date back so that both columns keep the same length.
    dates.PopBack();
    throw;
  }
  ++impl.rowCount;
  impl.ShowNewRow(impl.rowCount - 1, false);
}

}  // namespace kiv::detail
