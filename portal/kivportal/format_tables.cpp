/*
 * Turns the stored values of one attribute into a result table whose columns depend on the data
 * format. FormatTable chooses the reader, and each reader makes its table first, so an attribute
 * without data gives columns and no rows. Only alarms use the request's time range and row limit.
 * Rights are not tested here, so the caller has to do that before.
 */
#include "format_tables.hpp"

#include "kiv/enums.hpp"
#include "result_tables.hpp"
#include "stored_values.hpp"
#include "utc_time.hpp"

namespace kiv::portal {
namespace {

// The value is stored as text and converted to the attribute's data type, so a double stored as
// "42.5" comes back as a number. The column type follows the same data type; text columns take the
// stored text limit as their size, others 8.
RecordsetPtr SingleValue(Connection& connection, std::int64_t attributeId, std::int32_t dataType) {
  auto type = ValueColumnType(dataType);
  auto table = MakeResultTable(
      {{"DateTime", adDate, 8}, {"Value", type, type == adVarChar ? kMaxStoredTextLength : 8}});
  auto& row = connection.Prepare("SELECT t, value FROM single_values WHERE attribute_id = ?1");
  row.Bind(1, attributeId);
  if (row.Step())
    table->AppendRow({DateFromSeconds(row.Int(0)), TypedValue(dataType, row.Text(1))});
  return table;
}

RecordsetPtr MultiValue(Connection& connection, std::int64_t attributeId) {
  auto table = MakeResultTable(
      {{"Index", adInteger, 4}, {"Name", adVarChar, 255}, {"Value", adVarChar, 1024}});
  auto& rows = connection.Prepare(
      "SELECT idx, name, value FROM multi_values WHERE attribute_id = ?1 ORDER BY idx");
  // Rows follow idx, so the numbers given when storing decide the order shown.
  rows.Bind(1, attributeId);
  while (rows.Step()) {
    table->AppendRow({Variant(static_cast<std::int32_t>(rows.Int(0))), rows.Text(1), rows.Text(2)});
  }
  return table;
}

// Converts by the type of the column, not of the stored value. Null stays null for every type.
Variant CellValue(const Statement& rows, int column, std::int32_t type) {
  if (rows.IsNull(column)) return Variant::Null();
  switch (type) {
    case adInteger:
      return Variant(static_cast<std::int32_t>(rows.Int(column)));
    case adDouble:
      return Variant(rows.Real(column));
    case adBoolean:
      return Variant(rows.Int(column) != 0);
    case adDate: {
      // Dates are stored as UTC text; one that cannot be parsed gives a null cell and does not
      // fail the whole table.
      auto seconds = ParseUtcText(rows.Text(column));
      return seconds ? Variant(DateFromSeconds(*seconds)) : Variant::Null();
    }
    default:
      return Variant(rows.Text(column));
  }
}

RecordsetPtr ReadyMadeTable(Connection& connection, std::int64_t attributeId) {
  std::vector<ColumnSpec> columns;
  auto& definition = connection.Prepare(
      "SELECT name, type_code, size FROM table_columns WHERE attribute_id = ?1 ORDER BY position");
  definition.Bind(1, attributeId);
  while (definition.Step()) {
    columns.push_back({definition.Text(0), static_cast<std::int32_t>(definition.Int(1)),
                       static_cast<std::int32_t>(definition.Int(2))});
  }
  // A table needs at least one column, so an attribute without definitions gets a text column, and
  // its cells at position 0 are still shown.
  if (columns.empty()) columns.push_back({"Value", adVarChar, 255});
  auto table = MakeResultTable(columns);
  auto& cells = connection.Prepare(
      "SELECT row, position, value FROM table_cells WHERE attribute_id = ?1 ORDER BY row, "
      "position");
  cells.Bind(1, attributeId);
  // Starts with nulls so that cells missing in the store stay null. With three columns, cells at
  // positions 0 and 2 of one row give a value, null, and a value.
  std::vector<Variant> row(columns.size(), Variant::Null());
  std::optional<std::int64_t> current;
  while (cells.Step()) {
    auto rowNumber = cells.Int(0);
    // The cells come sorted by row, so a new number means that the collected row is complete. Row
    // numbers only separate rows: 0 and 5 give two rows, not six.
    if (current && *current != rowNumber) {
      table->AppendRow(row);
      row.assign(columns.size(), Variant::Null());
    }
    current = rowNumber;
    auto position = cells.Int(1);
    // A position outside the columns is skipped, but its row number has been noted, so the row
    // appears even if it holds nothing else. Positions index the columns in their sorted order, so
    // definitions should run from 0 without gaps.
    if (position >= 0 && position < static_cast<std::int64_t>(columns.size())) {
      auto index = static_cast<std::size_t>(position);
      row[index] = CellValue(cells, 2, columns[index].type);
    }
  }
  // No change of number follows the last row, so it is written here; without any cells there is
  // nothing to write.
  if (current) table->AppendRow(row);
  return table;
}

RecordsetPtr Alarms(Connection& connection, std::int64_t attributeId,
                    const RequestParameters& parameters) {
  auto table = MakeResultTable({{"DateTime", adDate, 8},
                                {"Priority", adInteger, 4},
                                {"State", adVarChar, 32},
                                {"Message", adVarChar, 255}});
  auto& rows = connection.Prepare(
      "SELECT t, priority, state, message FROM alarms WHERE attribute_id = ?1 AND t >= ?2"
      " AND t <= ?3 ORDER BY t, id LIMIT ?4");
  // Both ends of the time range are included. As the rows run from old to new, the limit keeps the
  // earliest alarms of the range and cuts off the latest.
  rows.Bind(1, attributeId).Bind(2, parameters.start).Bind(3, parameters.end);
  rows.Bind(4, static_cast<std::int64_t>(parameters.maxRows));
  while (rows.Step()) {
    table->AppendRow({DateFromSeconds(rows.Int(0)), Variant(static_cast<std::int32_t>(rows.Int(1))),
                      rows.Text(2), rows.Text(3)});
  }
  return table;
}

// Reports and addresses are stored in the same table; the flag decides how they are shown. For an
// address the content column holds the URL, and the content type is left out.
RecordsetPtr Document(Connection& connection, std::int64_t attributeId, bool address) {
  auto table = address ? MakeResultTable({{"Title", adVarChar, 255}, {"URL", adVarChar, 2048}})
                       : MakeResultTable({{"Title", adVarChar, 255},
                                          {"ContentType", adVarChar, 64},
                                          {"Content", adLongVarChar, 0}});
  auto& row = connection.Prepare(
      "SELECT title, content_type, content FROM documents WHERE attribute_id = ?1");
  row.Bind(1, attributeId);
  if (row.Step()) {
    if (address) {
      table->AppendRow({row.Text(0), row.Text(2)});
    } else {
      table->AppendRow({row.Text(0), row.Text(1), row.Text(2)});
    }
  }
  return table;
}

}  // namespace

RecordsetPtr FormatTable(Connection& connection, std::int64_t attributeId, std::int32_t dataFormat,
                         std::int32_t dataType, const RequestParameters& parameters) {
  RecordsetPtr table;
  switch (dataFormat) {
    case kivFormatSingleValue:
      table = SingleValue(connection, attributeId, dataType);
      break;
    case kivFormatMultiValue:
      table = MultiValue(connection, attributeId);
      break;
    case kivFormatADORS:
      table = ReadyMadeTable(connection, attributeId);
      break;
    case kivFormatTesselAlarm:
      table = Alarms(connection, attributeId, parameters);
      break;
    case kivFormatCrystalReport:
      table = Document(connection, attributeId, false);
      break;
    case kivFormatURL:
      table = Document(connection, attributeId, true);
      break;
    // A format without a case of its own gives an empty one-column table instead of an error.
    default:
      table = MakeResultTable({{"Value", adVarChar, 255}});
      break;
  }
  Rewind(table);
  return table;
}

}  // namespace kiv::portal
