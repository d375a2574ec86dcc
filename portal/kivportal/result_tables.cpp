/*
 * Builds empty tables from lists of column specs. The table functions only list their columns;
 * MakeResultTable appends these as nullable fields in the listed order and opens the table, which
 * is then ready for rows. Rows are filled by position, so a change to the order of a list must go
 * together with the code that fills that table. Nothing is shared between calls: each one makes a
 * fresh table, and Rewind moves its cursor to the start after filling.
 */
#include "result_tables.hpp"

namespace kiv::portal {

RecordsetPtr MakeResultTable(const std::vector<ColumnSpec>& columns) {
  auto table = Recordset::Create();
  for (const auto& column : columns) {
    // Fields are added before Open, since a recordset's columns are fixed once it is open.
    table->AppendField(column.name, column.type, column.size, adFldIsNullable);
  }
  table->Open();
  return table;
}

void Rewind(const RecordsetPtr& table) {
  // An empty table has no first row to move to, so its cursor stays where it is.
  if (table->StoredRowCount() > 0) table->MoveFirst();
}

namespace {
constexpr std::int32_t kIntSize = 4;
}

RecordsetPtr ItemTable() {
  return MakeResultTable({{"ID", adInteger, kIntSize},
                          {"ParentID", adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"Description", adVarChar, kDescriptionSize},
                          {"TypeID", adInteger, kIntSize},
                          {"IconID", adInteger, kIntSize},
                          {"AccessFlag", adInteger, kIntSize},
                          {"HasChildren", adBoolean, 2}});
}

RecordsetPtr AttributeTable() {
  return MakeResultTable({{"ID", adInteger, kIntSize},
                          {"ItemID", adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"Description", adVarChar, kDescriptionSize},
                          {"DataTypeID", adInteger, kIntSize},
                          {"DataFormatID", adInteger, kIntSize},
                          {"AttributeID", adInteger, kIntSize},
                          {"IconID", adInteger, kIntSize},
                          {"Source", adVarChar, kNameSize},
                          {"AccessFlag", adInteger, kIntSize}});
}

RecordsetPtr ParameterTable() {
  return MakeResultTable({{"ItemAttributeID", adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"DataTypeID", adInteger, kIntSize},
                          {"Value", adVarChar, kValueSize},
                          {"Index", adInteger, kIntSize}});
}

// The owner's column name is the one difference between item and attribute properties, so both
// share this shape.
RecordsetPtr PropertyTable(const std::string& ownerColumn) {
  return MakeResultTable({{ownerColumn, adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"Value", adVarChar, kValueSize}});
}

RecordsetPtr PermissionTable() {
  return MakeResultTable({{"PermissionID", adInteger, kIntSize},
                          {"ElementID", adInteger, kIntSize},
                          {"ID", adInteger, kIntSize},
                          {"LoginTypeID", adInteger, kIntSize},
                          {"Flags", adInteger, kIntSize}});
}

RecordsetPtr LoginTable() {
  return MakeResultTable({{"ID", adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"Description", adVarChar, kDescriptionSize}});
}

// The three image columns are long binary and pass size 0 instead of a length limit.
RecordsetPtr IconTable() {
  return MakeResultTable({{"ID", adInteger, kIntSize},
                          {"Name", adVarChar, kNameSize},
                          {"Normal", adLongVarBinary, 0},
                          {"Selected", adLongVarBinary, 0},
                          {"Large", adLongVarBinary, 0}});
}

}  // namespace kiv::portal
