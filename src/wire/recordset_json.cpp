/*
 * Turns a recordset into a JSON object and back: its fields and settings first, then its cells
 * column by column. The writer picks a form for each column, which is a reference to a binary
 * block, one column text or an array of cells, unless the table's rows already went out as a
 * stream that all columns then name. The reader checks the shape of the whole object before it
 * creates a table, then fills the columns and applies sort, filter and state last. Columns in
 * binary blocks arrive later, so such a table is handed back unfinished, and a shared PendingTable
 * completes it when its last block has been read.
 */
#include "wire/recordset_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/recordset_bulk.hpp"
#include "kiv/error.hpp"
#include "wire/binary_columns.hpp"
#include "wire/call_context.hpp"
#include "wire/column_text.hpp"
#include "wire/json_reader.hpp"
#include "wire/row_stream.hpp"

namespace kiv::wire {
namespace {

// How a column's cells look in JSON. Tagged is the fallback for field types without a plain form,
// whose cells go through WriteVariant and DecodeVariant.
enum class Column { Int16, Long, Single, Double, Currency, Date, Boolean, Text, Binary, Tagged };

// Writer and reader both use this mapping, and a plain cell carries no type of its own: 5 comes
// back as a 32-bit value under adInteger and as a 16-bit one under adSmallInt. Changing a case
// therefore changes the format at both ends.
Column ColumnOf(std::int32_t type) {
  switch (type) {
    case adSmallInt:
      return Column::Int16;
    case adInteger:
      return Column::Long;
    case adSingle:
      return Column::Single;
    case adDouble:
      return Column::Double;
    case adCurrency:
      return Column::Currency;
    case adDate:
    // The four date types share one form, the serial number as a double; the field's own type is
    // sent separately.
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return Column::Date;
    case adBoolean:
      return Column::Boolean;
    case adBSTR:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
      return Column::Text;
    case adVarBinary:
    case adLongVarBinary:
      return Column::Binary;
    default:
      return Column::Tagged;
  }
}

// Writes the plain form if the Variant holds exactly the type that the column's kind expects.
// Anything else breaks out of the switch to WriteVariant, so an odd value in a column is still
// written rather than forced into the column's type.
void WriteCell(JsonWriter& out, Column column, const Variant& value, int depth) {
  // Tested before the kind, so that null is written the same way in all columns; DecodeCell tests
  // it first too.
  if (value.IsNull()) return out.Null();
  switch (column) {
    case Column::Int16:
      if (auto* v = value.Get<std::int16_t>()) return out.Integer(*v);
      break;
    case Column::Long:
      if (auto* v = value.Get<std::int32_t>()) return out.Integer(*v);
      break;
    case Column::Single:
      // JSON has no number for infinity or NaN, so those values leave the plain form here and in
      // the Double and Date cases.
      if (auto* v = value.Get<float>(); v && std::isfinite(*v)) return out.Double(*v);
      break;
    case Column::Double:
      if (auto* v = value.Get<double>(); v && std::isfinite(*v)) return out.Double(*v);
      break;
    case Column::Currency:
      // A text and not a number: DecodeCell refuses a JSON number in a currency column.
      if (auto* v = value.Get<Currency>()) return out.String(CurrencyToText(*v));
      break;
    case Column::Date:
      if (auto* v = value.Get<Date>(); v && std::isfinite(v->Serial())) {
        return out.Double(v->Serial());
      }
      break;
    case Column::Boolean:
      if (auto* v = value.Get<bool>()) return out.Boolean(*v);
      break;
    case Column::Text:
      if (auto* v = value.Get<std::string>()) return out.String(*v);
      break;
    case Column::Binary:
      if (auto* v = value.Get<Bytes>()) return out.String(Base64Encode(*v));
      break;
    case Column::Tagged:
      break;
  }
  // The cell's value counts as one level below its table, which keeps nested values within the
  // depth limit.
  WriteVariant(out, value, depth + 1);
}

// The column text form of a field's column kind, if it has one.
std::optional<ColumnText> TextFormOf(Column column) {
  switch (column) {
    case Column::Single:
    case Column::Double:
      return ColumnText::Number;
    case Column::Date:
      return ColumnText::Date;
    default:
      return std::nullopt;
  }
}

// The reverse of WriteCell. Null and objects are accepted in any column; any other cell must have
// the JSON type of the column's kind, and one that doesn't breaks out of the switch to the error
// at the end.
Variant DecodeCell(Column column, const Json& cell, int depth, DecodeOptions* options) {
  if (cell.is_null()) return Variant::Null();
  if (cell.is_object() || column == Column::Tagged) return DecodeVariant(cell, depth + 1, options);
  switch (column) {
    case Column::Int16:
    case Column::Long: {
      // A number held as floating point is refused here even when it is whole.
      if (!cell.is_number_integer()) break;
      auto n = cell.get<std::int64_t>();
      bool wide = column == Column::Long;
      // An unsigned number above INT64_MAX would wrap when read as signed: 18446744073709551615
      // becomes -1 and would pass the range checks below. Testing the unsigned value first stops
      // that.
      if (cell.is_number_unsigned() && cell.get<std::uint64_t>() > INT32_MAX) break;
      // Out of range is an error, not a truncation: 40000 fits a Long column but is refused in an
      // Int16 one.
      if (wide && n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<std::int32_t>(n));
      if (!wide && n >= INT16_MIN && n <= INT16_MAX) return Variant(static_cast<std::int16_t>(n));
      break;
    }
    case Column::Single:
      if (cell.is_number()) return Variant(static_cast<float>(cell.get<double>()));
      break;
    case Column::Double:
      if (cell.is_number()) return Variant(cell.get<double>());
      break;
    case Column::Currency:
      if (cell.is_string()) return Variant(CurrencyFromText(cell.get_ref<const std::string&>()));
      break;
    case Column::Date:
      if (cell.is_number()) return Variant(Date(cell.get<double>()));
      break;
    case Column::Boolean:
      if (cell.is_boolean()) return Variant(cell.get<bool>());
      break;
    case Column::Text:
      if (cell.is_string()) return Variant(cell.get<std::string>());
      break;
    case Column::Binary:
      if (cell.is_string()) return Variant(Base64Decode(cell.get_ref<const std::string&>()));
      break;
    case Column::Tagged:
      break;
  }
  throw DecodeError("cell does not match its column type");
}

// Only a missing member gives the fallback. One that is present but null, fractional or out of
// range throws.
std::int32_t Int32Member(const Json& object, const char* name, std::int32_t fallback) {
  auto it = object.find(name);
  if (it == object.end()) return fallback;
  if (!it->is_number_integer()) throw DecodeError(std::string("\"") + name + "\" not an integer");
  auto n = it->get<std::int64_t>();
  // Guards against the same wrap as in DecodeCell: INT64_MAX makes the range check below fail,
  // where the wrapped value might have passed it.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT32_MAX) n = INT64_MAX;
  if (n < INT32_MIN || n > INT32_MAX) throw DecodeError(std::string("\"") + name + "\" too large");
  return static_cast<std::int32_t>(n);
}

// A missing member reads as an empty text, which matches the writer leaving out an empty filter or
// sort.
std::string TextMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return {};
  if (!it->is_string()) throw DecodeError(std::string("\"") + name + "\" not a text");
  return it->get<std::string>();
}

// A table without fields describes its rows by rowCount alone, so the body
// does not bound them: each row is charged to the cell budget as one cell
// (without a budget, at most kMaxRowsWithoutFields), lest a claimed count of
// billions keep the decoder appending empty rows.
constexpr std::size_t kMaxRowsWithoutFields = 1'000'000;

// With options the rows are deducted from a budget that later tables draw on too: of 1000 cells, a
// table of 400 such rows leaves 600, and a further one of 700 is refused. Without options each
// table is only held to the fixed limit.
void ChargeRowsWithoutFields(std::size_t rows, DecodeOptions* options) {
  if (!options) {
    if (rows > kMaxRowsWithoutFields) throw BudgetError("rows without fields over budget");
    return;
  }
  // Compared before the subtraction, so that the budget can't drop below zero.
  if (rows > options->cellsLeft) throw BudgetError("rows without fields over budget");
  options->cellsLeft -= rows;
}

// The block number k of a binary column, {"$b":k}.
std::size_t BlockNumber(const Json& column) {
  // The object may hold nothing besides "$b", so a column can't name a block and a stream at once.
  auto k = column.find("$b");
  if (column.size() != 1 || k == column.end() || !k->is_number_unsigned()) {
    throw DecodeError("a binary column must be {\"$b\":k}");
  }
  // Where size_t is narrower than 64 bits, a plain cast could wrap a huge number to a small one
  // that names a real block; the cap keeps it huge.
  return static_cast<std::size_t>(std::min<std::uint64_t>(k->get<std::uint64_t>(), SIZE_MAX));
}

// The stream s of a table whose every column is {"$s":s}; nullopt for a
// table whose first column is not.
std::optional<std::size_t> StreamNumber(const Json& columns) {
  // Only the first column decides whether this is a streamed table. If a later column alone names
  // a stream, the table is read the ordinary way and BlockNumber refuses that column.
  if (columns.empty() || !columns[0].is_object() || !columns[0].contains("$s")) {
    return std::nullopt;
  }
  const auto& first = columns[0];
  // Starts again at the first column, whose size and number type haven't been checked yet.
  for (const auto& column : columns) {
    auto s = column.find("$s");
    if (column.size() != 1 || s == column.end() || !s->is_number_unsigned() || *s != first["$s"]) {
      throw DecodeError("a streamed table must name one stream in every column");
    }
  }
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(first["$s"].get<std::uint64_t>(), SIZE_MAX));
}

// A bit test, not a comparison, because the state may carry other bits beside adStateOpen.
bool OpenState(std::int32_t state) {
  return (state & adStateOpen) != 0;
}

}  // namespace

// Writes the fields, then the settings, then the rows as stored. Beyond the JSON it may append to
// the writer's list of binary blocks, whose contents are sent separately.
void WriteRecordset(JsonWriter& out, Recordset& table, int depth) {
  if (depth > kMaxValueDepth) throw DecodeError("value nested too deeply");
  auto fieldCount = table.FieldCount();
  std::vector<Column> kinds;
  out.BeginObject();
  out.Key("$t");
  out.String("recordset");
  out.Key("fields");
  out.BeginArray();
  for (std::int32_t f = 0; f < fieldCount; ++f) {
    auto field = table.Fields(f);
    out.BeginObject();
    out.Key("name");
    out.String(field.Name());
    out.Key("type");
    out.Integer(field.Type());
    out.Key("size");
    out.Integer(field.DefinedSize());
    out.Key("attributes");
    out.Integer(field.Attributes());
    out.EndObject();
    // Kept by field index, so the column loop below can look up each field's kind directly.
    kinds.push_back(ColumnOf(field.Type()));
  }
  out.EndArray();
  auto state = table.State();
  bool open = OpenState(state);
  auto integer = [&](const char* key, std::int64_t value) {
    out.Key(key);
    out.Integer(value);
  };
  integer("state", state);
  integer("lockType", table.LockType());
  integer("cursorLocation", table.CursorLocation());
  integer("cursorType", table.CursorType());
  out.Key("countUnknown");
  // The record count is asked for only when the table is open; a closed one reports false.
  out.Boolean(open && table.RecordCount() == kRecordCountUnknown);
  if (!table.Filter().empty()) {
    out.Key("filter");
    out.String(table.Filter());
  }
  if (!table.Sort().empty()) {
    out.Key("sort");
    out.String(table.Sort());
  }
  // Counts the stored rows, and StoredValue below reads by the same numbering. Filter and sort
  // travel as texts, and the reader applies them again after it has filled the rows.
  auto rows = open ? table.StoredRowCount() : 0;
  auto* blocks = out.BinaryBlocks();
  auto* streams = blocks ? CurrentCall().rows : nullptr;
  // Streams are looked up only if the writer can send binary blocks; plain JSON output carries the
  // rows itself.
  if (auto streamed = streams ? streams->Of(table) : std::nullopt) {
    // Its rows went ahead of the answer: each column names the stream.
    integer("rowCount", static_cast<std::int64_t>(streamed->rows));
    out.Key("columns");
    out.BeginArray();
    // Repeats the one stream number for each field, since the reader wants as many columns as
    // fields and refuses a mix.
    for (std::int32_t f = 0; f < fieldCount; ++f) {
      out.BeginObject();
      out.Key("$s");
      out.Integer(streamed->stream);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    return;
  }
  constexpr std::size_t kTypicalCellBytes = 16;
  // An estimate that saves repeated growth of the text, not a limit: 1000 rows of 4 columns
  // reserve 64,000 bytes more. With binary blocks, much of the table may not end up in this text,
  // so nothing is reserved.
  if (!blocks) out.Text().reserve(out.Text().size() + rows * kinds.size() * kTypicalCellBytes);
  integer("rowCount", static_cast<std::int64_t>(rows));
  out.Key("columns");
  out.BeginArray();
  for (std::int32_t f = 0; f < fieldCount; ++f) {
    // An empty table sends empty arrays or texts instead of blocks without content.
    if (auto kind = blocks && rows > 0 ? BinaryKindOf(table.Fields(f).Type()) : std::nullopt;
        kind && CanSendBinary(table, f, *kind)) {
      out.BeginObject();
      out.Key("$b");
      // The number is the index the block gets from push_back below, so it must be written first:
      // with two blocks in the list this column becomes {"$b":2}.
      out.Integer(static_cast<std::int64_t>(blocks->size()));
      out.EndObject();
      // Records where the cells are, not the cells themselves, so the table must stay alive and
      // unchanged until the block has been written.
      blocks->push_back({&table, f, *kind, rows});
      continue;
    }
    auto textForm = out.ColumnTexts() ? TextFormOf(kinds[f]) : std::nullopt;
    if (textForm) {
      // Taken before the attempt, because WriteColumnText may have written part of the column when
      // it meets a cell that doesn't fit.
      auto mark = out.Position();
      if (WriteColumnText(out.RawValue(), *textForm, table, f)) continue;
      out.Rewind(mark);  // not every cell has the text form: the array
    }
    out.BeginArray();
    for (std::size_t r = 0; r < rows; ++r) WriteCell(out, kinds[f], table.StoredValue(r, f), depth);
    out.EndArray();
  }
  out.EndArray();
  out.EndObject();
}

namespace {

// Writes a column text's cells straight into the column where it stores
// Doubles or Dates, else appends them.
void ReadColumnText(ColumnTextReader& text, detail::ColumnFill& fill, std::int32_t field,
                    std::size_t rows) {
  double value = 0;
  // An empty result means that the column stores another type, and the next form is tried. With no
  // rows none of the loops does anything.
  if (auto doubles = fill.Doubles(field); !doubles.empty()) {
    for (std::size_t r = 0; r < rows; ++r) {
      // Next returns false for a null cell, which has to be marked separately because the slot
      // itself holds only a number.
      if (!text.Next(doubles[r])) fill.SetNull(field, r);
    }
  } else if (auto dates = fill.Dates(field); !dates.empty()) {
    for (std::size_t r = 0; r < rows; ++r) {
      if (text.Next(value)) {
        dates[r] = Date(value);
      } else {
        fill.SetNull(field, r);
      }
    }
  } else {
    // Reached by columns that store neither Doubles nor Dates, where each value is appended as a
    // Variant.
    for (std::size_t r = 0; r < rows; ++r) fill.Append(field, text.Next());
  }
}

// Decodes into a table column by column. With a mutable document (J = Json),
// each column's cells are freed as soon as the column is read, so that the
// texts still to read and the table built so far are all that is held.
template <class J>
RecordsetPtr Decode(J& json, int depth, DecodeOptions* options) {
  if (depth > kMaxValueDepth) throw DecodeError("value nested too deeply");
  const auto& fields = RequireMember(json, "fields");
  RequireMember(json, "columns");
  // RequireMember has just established that the member exists, so the iterator can be
  // dereferenced. Looking it up again gives a reference that is mutable when J is, as ReleaseJson
  // needs.
  auto& columns = *json.find("columns");
  const auto& rowCountJson = RequireMember(json, "rowCount");
  if (!fields.is_array() || fields.size() > kMaxFields) throw DecodeError("bad \"fields\"");
  if (!columns.is_array() || columns.size() != fields.size()) {
    throw DecodeError("\"columns\" must hold one column per field");
  }
  if (!rowCountJson.is_number_unsigned()) throw DecodeError("bad \"rowCount\"");
  auto rowCount = rowCountJson.template get<std::uint64_t>();
  // Without options neither column texts nor binary columns are accepted, and each column must be
  // an array.
  bool columnTexts = options && options->columnTexts;
  auto* binary = options ? options->binary : nullptr;
  // For arrays this ties rowCount to cells that are really present: a count of 3 with 2 cells is
  // refused. Texts and objects pass here without a length check and are dealt with below.
  for (const auto& column : columns) {
    if (column.is_string() && columnTexts) continue;
    if (column.is_object() && binary) continue;
    if (!column.is_array() || column.size() != rowCount) {
      throw DecodeError("every column must hold rowCount cells");
    }
  }
  auto state = Int32Member(json, "state", adStateOpen);
  if (!OpenState(state) && rowCount > 0) throw DecodeError("a closed recordset has no rows");
  auto countUnknownIt = json.find("countUnknown");
  // Anything but a boolean true, including a missing member, counts as false.
  bool countUnknown = countUnknownIt != json.end() && countUnknownIt->is_boolean() &&
                      countUnknownIt->template get<bool>();
  auto filter = TextMember(json, "filter");
  auto sort = TextMember(json, "sort");

  try {
    auto table = Recordset::Create();
    // A missing setting keeps the new table's own value. All three are set before the table is
    // opened.
    table->CursorLocation(Int32Member(json, "cursorLocation", table->CursorLocation()));
    table->CursorType(Int32Member(json, "cursorType", table->CursorType()));
    table->LockType(Int32Member(json, "lockType", table->LockType()));
    std::vector<Column> kinds;
    std::vector<std::optional<ColumnTextReader>> texts(fields.size());
    for (const auto& field : fields) {
      if (!field.is_object()) throw DecodeError("a field must be an object");
      const auto& name = RequireMember(field, "name");
      if (!name.is_string()) throw DecodeError("a field name must be a text");
      auto type = Int32Member(field, "type", adEmpty);
      table->AppendField(name.template get<std::string>(), type, Int32Member(field, "size", 0),
                         Int32Member(field, "attributes", adFldUnspecified));
      kinds.push_back(ColumnOf(type));
      // The field's kind was pushed just above, so the last index of kinds is also the index of
      // this field's column.
      const auto& column = columns[kinds.size() - 1];
      if (column.is_object()) {
        // Because of this check the later dereference of BinaryKindOf for the same field has a
        // value.
        if (!BinaryKindOf(type)) throw DecodeError("a binary column for a field that has none");
        continue;
      }
      if (!column.is_string()) continue;
      auto form = TextFormOf(kinds.back());
      if (!form) throw DecodeError("a column text for a field that has none");
      // options can't be null here, since a string column got past the shape check only with
      // column texts enabled. Each text is charged before its reader is built: with 1000 cells
      // left and 600 rows, the first leaves 400 and the second is refused.
      if (rowCount > options->cellsLeft) throw BudgetError("column texts over budget");
      options->cellsLeft -= rowCount;
      texts[kinds.size() - 1].emplace(column.template get_ref<const std::string&>(), *form,
                                      rowCount);
    }
    if (kinds.empty() && rowCount > 0) ChargeRowsWithoutFields(rowCount, options);
    if (!OpenState(state)) {
      // A closed table returns before any block is registered, so a binary column would have
      // nothing to fill it.
      for (const auto& column : columns) {
        if (column.is_object()) throw DecodeError("a binary column in a closed recordset");
      }
      return table;
    }
    table->Open();
    // A plain pointer is enough even when shape runs later, because the PendingTable that holds it
    // also owns the table.
    Recordset* shown = table.get();
    // Once every column holds its rows.
    auto shape = [shown, rowCount, sort, filter, countUnknown, state] {
      // Sort and filter wait for the complete rows, and further state bits are set last. The
      // cursor is moved to the first row only if there are rows and neither a sort nor a filter.
      if (!sort.empty()) shown->Sort(sort);
      if (!filter.empty()) shown->Filter(filter);
      if (rowCount > 0 && filter.empty() && sort.empty()) shown->MoveFirst();
      if (countUnknown) shown->SetRecordCountUnknown(true);
      if (state != adStateOpen) shown->SetState(state);
    };
    if (auto stream = binary ? StreamNumber(columns) : std::nullopt) {
      auto staged = binary->TakeStream(*stream);
      // Both the length and the fields are checked before MoveRows, so a mismatched stream never
      // reaches the table.
      if (staged->StoredRowCount() != rowCount) {
        throw DecodeError("a streamed table of another length than its stream");
      }
      if (!detail::CanMoveRows(*staged, *table)) {
        throw DecodeError("a streamed table of other fields than its stream");
      }
      detail::MoveRows(*staged, *table);
      shape();
      return table;
    }
    // Shared, because each binary column registered below holds on to it and may be read after
    // this function has returned.
    auto pending = std::make_shared<PendingTable>();
    pending->table = table;
    pending->rows = rowCount;
    pending->fill = std::make_unique<detail::ColumnFill>(*table, rowCount);
    auto& fill = *pending->fill;
    for (std::size_t f = 0; f < kinds.size(); ++f) {
      auto field = static_cast<std::int32_t>(f);
      auto& cells = columns[f];
      if (cells.is_object()) {
        // Only notes which block belongs to this field; the cells arrive later. blocksLeft counts
        // those still due and decides below whether the table can be finished now.
        binary->Add(BlockNumber(cells),
                    {pending, field, *BinaryKindOf(table->Fields(field).Type())});
        ++pending->blocksLeft;
      } else if (auto& text = texts[f]) {
        ReadColumnText(*text, fill, field, rowCount);
        text->Finish();
        text.reset();
      } else {
        for (std::size_t r = 0; r < rowCount; ++r) {
          fill.Append(field, DecodeCell(kinds[f], cells[r], depth, options));
        }
      }
      // Comes after the column's last use, since the text readers were built on strings inside the
      // document. For a const document this is compiled out.
      if constexpr (!std::is_const_v<J>) ReleaseJson(cells);
    }
    // Now, or when the last of the table's binary columns has been read.
    pending->finish = [&fill, shape] {
      // Has its own catch because it may run long after the one around Decode is gone. It refers
      // to fill by reference and doesn't capture pending, which would then own itself and never be
      // freed.
      try {
        fill.Finish();
        shape();
      } catch (const Error& e) {
        throw DecodeError(std::string("recordset refused: ") + e.what());
      }
    };
    // Without binary columns the table is complete on return. With them the caller gets a table
    // whose rows, sort and filter aren't in place until the last block has been read.
    if (pending->blocksLeft == 0) {
      pending->finish();
      // Only after finish, which still works on the fill.
      pending->fill.reset();
    }
    return table;
  } catch (const Error& e) {
    throw DecodeError(std::string("recordset refused: ") + e.what());
  }
}

}  // namespace

// Here J is const Json, so the document is left as it was.
RecordsetPtr DecodeRecordset(const Json& json, int depth, DecodeOptions* options) {
  return Decode(json, depth, options);
}

// A named rvalue reference is an lvalue, so J becomes plain Json and the columns are released as
// they are read. The caller's document is used up even if decoding throws halfway.
RecordsetPtr DecodeRecordset(Json&& json, int depth, DecodeOptions* options) {
  return Decode(json, depth, options);
}

}  // namespace kiv::wire
