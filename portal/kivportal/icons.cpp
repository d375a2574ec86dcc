/*
 * Copies the icons table into a result table in ID order, one row per icon. The statement is
 * stepped once per row, and the image lambda reads whichever row is current.
 */
#include "icons.hpp"

#include "result_tables.hpp"

namespace kiv::portal {

RecordsetPtr QueryIcons(Connection& connection) {
  auto table = IconTable();
  auto& rows =
      connection.Prepare("SELECT id, name, normal, selected, large FROM icons ORDER BY id");
  auto image = [&](int column) {
    return rows.IsNull(column) ? Variant::Null() : Variant(rows.Blob(column));
  };
  while (rows.Step()) {
    table->AppendRow({Variant(static_cast<std::int32_t>(rows.Int(0))), rows.Text(1), image(2),
                      image(3), image(4)});
  }
  Rewind(table);
  return table;
}

}  // namespace kiv::portal
