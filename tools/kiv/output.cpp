/*
 * Turns tables of variant values into text, CSV, JSON or JSON lines on standard output, and single
 * values and codes into readable words. For each table the calls must run Begin, Row for its rows,
 * then End, with Finish once after the last table; Records and Table::Print run the first three
 * themselves. Cells pass through Cell, which converts times with one shared zone, and then through
 * the CSV or JSON helpers. Unstreamed text rows gather until End because column widths depend on
 * them, while JSON stays one row behind to place its commas. Output goes out through WriteLine,
 * where a waiting interrupt takes effect.
 */
#include "output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "interrupt.hpp"
#include "kiv/chrono.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "kiv/time_zone.hpp"
#include "time/zone_converter.hpp"

namespace kiv::cli {
namespace {

using Json = nlohmann::ordered_json;

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: 5" pipe becomes "5"" pipe".
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A line of one empty cell is written as "" so that it is not taken for the
// empty line between tables.
std::string CsvLine(const std::vector<std::string>& cells) {
  if (cells.size() == 1 && cells.front().empty()) return "\"\"";
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvCell(cells[i]);
  }
  return line;
}

std::string HeaderText(std::string text) {
  // The parameter is unsigned char because std::toupper is undefined for negative values, which
  // the bytes of non-ASCII characters can be in a plain char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c == '_' ? ' ' : static_cast<char>(std::toupper(c));
  });
  return text;
}

// Display width of UTF-8 text: one column per character.
std::size_t Width(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters: "é" is two bytes but one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string JsonText(const Json& value) {
  // An indent of -1 keeps the value on one line, as JSON lines needs. Invalid UTF-8 is replaced
  // instead of making dump throw in the middle of the output.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Column names as JSON keys: a name that repeats gets " (2)", " (3)", ...
std::vector<std::string> UniqueKeys(const std::vector<std::string>& columns) {
  std::vector<std::string> keys;
  for (const auto& column : columns) {
    std::string key = column;
    // Each candidate is checked against all keys given out so far, so a real column with such a
    // name is not overwritten: A, "A (2)", A gives A, "A (2)", "A (3)".
    for (int n = 2; std::find(keys.begin(), keys.end(), key) != keys.end(); ++n) {
      key = fmt::format("{} ({})", column, n);
    }
    keys.push_back(key);
  }
  return keys;
}

bool IsMachine(Format format) {
  return format != Format::Text;
}

}  // namespace

std::string IsoTime(Date utcTime, bool utc) {
  detail::ZoneConverter zone(CurrentTimeZone());
  return IsoTime(utcTime, utc, zone);
}

std::string IsoTime(Date utcTime, bool utc, detail::ZoneConverter& zone) {
  const auto seconds = ToSysSeconds(utcTime);
  if (utc) {
    const auto text = FormatDateTimeText(Variant(ToDate(seconds)));
    // Puts "T" in the place of the space at index 10 of "yyyy-mm-dd hh:mm:ss".
    return text.substr(0, 10) + "T" + text.substr(11) + "Z";
  }
  const auto local = ToSysSeconds(zone.UtcToLocal(ToDate(seconds)));
  const auto text = FormatDateTimeText(Variant(ToDate(local)));
  // The offset is the local clock reading minus the UTC one: 02:15 against 00:15 is 7200 s, so 120
  // minutes and "+02:00". The sign is written separately from the absolute value, so that -1800 s
  // gives "-00:30" and keeps its minus.
  const auto offset = (local - seconds).count();
  const auto minutes = std::abs(offset) / 60;
  return fmt::format("{}T{}{}{:02}:{:02}", text.substr(0, 10), text.substr(11),
                     offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// Only a reference to settings is kept, so they must outlive this object.
Output::Output(const Settings& settings) : settings_(settings), zone_(CurrentTimeZone()) {}

Output::~Output() = default;

void Output::WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  EndIfInterrupted();
}

// The time a cell holds, in UTC: a date, or in a UTC table also a date-time
// text; nullopt for anything else (and the zero date).
std::optional<Date> Output::CellTime(const Variant& value) {
  const Date* date = value.Get<Date>();
  if (date == nullptr) {
    // Text is read as a time only in UTC tables; in other tables a date-time text is printed just
    // as it stands.
    if (!head_.utcTimes || !value.IsString() || !IsDateTimeText(value)) return std::nullopt;
    return CDate(value);
  }
  if (date->Serial() == 0) return std::nullopt;
  // Dates in local tables are brought to UTC here, so that Cell can treat both kinds of table
  // alike.
  return head_.utcTimes ? *date : zone_.LocalToUtc(*date, false);
}

std::string Output::Cell(const Variant& value) {
  const auto time = CellTime(value);
  if (!time) return ValueText(value);
  // Scripts get ISO 8601 with "Z" or an offset; people get the plain date and time without either.
  if (IsMachine(settings_.format)) return IsoTime(*time, settings_.utc, zone_);
  return FormatDateTimeText(Variant(settings_.utc ? *time : zone_.UtcToLocal(*time)));
}

// Keeps booleans and numbers as JSON types; what has no case here, such as a date or a string,
// takes the text already made by Cell.
static Json JsonValue(const Variant& value, const std::string& cell) {
  if (value.IsEmpty() || value.IsNull()) return nullptr;
  if (const auto* b = value.Get<bool>()) return *b;
  if (const auto* i = value.Get<std::int16_t>()) return *i;
  if (const auto* i = value.Get<std::int32_t>()) return *i;
  if (const auto* c = value.Get<Currency>()) return c->ToDouble();
  double number = 0;
  if (const auto* f = value.Get<float>()) {
    number = *f;
  } else if (const auto* d = value.Get<double>()) {
    number = *d;
  } else {
    return cell;
  }
  // JSON has no NaN or infinity, so they become null.
  if (!std::isfinite(number)) return nullptr;
  return number;
}

void Output::Begin(TableHead head) {
  head_ = std::move(head);
  textRows_.clear();
  rows_ = 0;
  writing_.emplace();
  // The first table opens the output; later ones must first write a separator, or in JSON close
  // the table before them.
  const bool first = tables_++ == 0;
  switch (settings_.format) {
    case Format::Text:
      if (head_.titled) {
        if (!first) WriteLine("");
        WriteLine("== " + head_.name);
      }
      break;
    case Format::Csv: {
      if (!first) WriteLine("");
      if (head_.titled) {
        std::vector<std::string> title{"table"};
        // The table's name stands in the title line only when there are no attributes to list:
        // "table,NAME", else "table,ATTRIBUTE1,ATTRIBUTE2".
        if (head_.attributes.empty()) title.push_back(head_.name);
        title.insert(title.end(), head_.attributes.begin(), head_.attributes.end());
        WriteLine(CsvLine(title));
      }
      // A table without columns (no result) has no header either.
      if (!head_.columns.empty()) WriteLine(CsvLine(head_.columns));
      break;
    }
    case Format::Json: {
      Json table{{"table", head_.name}};
      if (!head_.attributes.empty()) table["attributes"] = head_.attributes;
      table["columns"] = head_.columns;
      auto text = JsonText(table);
      // Drops the closing brace so that the object stays open for its rows:
      // {"table":"T","columns":["A"]} goes on as ,"rows":[ and is closed by the next Begin or by
      // Finish.
      text.pop_back();
      WriteLine((first ? "{\"tables\":[\n" : "]},\n") + text + ",\"rows\":[");
      break;
    }
    case Format::Jsonl:
      break;
  }
  jsonKeys_ = UniqueKeys(head_.columns);
}

void Output::Row(const std::vector<Variant>& cells) {
  ++rows_;
  // Relaxed order is enough, as the count stands alone and no other data is published through it.
  written_.fetch_add(1, std::memory_order_relaxed);
  switch (settings_.format) {
    case Format::Text: {
      std::vector<std::string> texts;
      for (const auto& value : cells) texts.push_back(Cell(value));
      if (head_.streamed) {
        WriteLine(fmt::format("{}", fmt::join(texts, "  ")));
      } else {
        textRows_.push_back(std::move(texts));
      }
      break;
    }
    case Format::Csv: {
      std::vector<std::string> texts;
      for (const auto& value : cells) texts.push_back(Cell(value));
      WriteLine(CsvLine(texts));
      break;
    }
    case Format::Json:
    case Format::Jsonl: {
      Json row = Json::object();
      // Cells beyond the last column are dropped, and a column without a cell is left out of the
      // object.
      for (std::size_t i = 0; i < cells.size() && i < jsonKeys_.size(); ++i) {
        row[jsonKeys_[i]] = JsonValue(cells[i], Cell(cells[i]));
      }
      if (settings_.format == Format::Jsonl) {
        // Each line names its table, so it can be read without the lines before it.
        WriteLine(JsonText(Json{{"table", head_.name}, {"row", std::move(row)}}));
      } else {
        // A row is written when the next one shows whether a comma follows.
        if (!pendingRow_.empty()) WriteLine(pendingRow_ + ",");
        pendingRow_ = JsonText(row);
      }
      break;
    }
  }
}

void Output::End() {
  // The last row goes out without a comma, and clearing it keeps it from being written again in
  // the next table.
  if (settings_.format == Format::Json && !pendingRow_.empty()) {
    WriteLine(pendingRow_);
    pendingRow_.clear();
  }
  if (settings_.format == Format::Text) WriteText();
  // Flushes the table's lines, and takes a Ctrl-C pressed while they were
  // written.
  writing_.reset();
}

void Output::WriteText() {
  if (head_.columns.empty()) {
    WriteLine("(no result)");
    return;
  }
  std::vector<std::string> headers;
  for (const auto& column : head_.columns) {
    headers.push_back(head_.keepCase ? column : HeaderText(column));
  }
  std::vector<std::size_t> widths(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) widths[i] = Width(headers[i]);
  for (const auto& row : textRows_) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // Measures exactly the cells that printLine pads, so the unsigned subtraction there cannot
      // drop below zero.
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  }
  const auto printLine = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      line += cells[i];
      // Pads by display width rather than bytes, plus a gap of two: "ab" in a column of width 5
      // gets 3 + 2 = 5 spaces.
      if (i + 1 < cells.size()) line += std::string(widths[i] - Width(cells[i]) + 2, ' ');
    }
    // For a line of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    WriteLine(line);
  };
  printLine(headers);
  for (const auto& row : textRows_) printLine(row);
  textRows_.clear();
}

// A table that is not open adds no columns and no rows, but still passes through Begin and End, so
// it shows up in the output. An open one is read with its own cursor, which is left at the end.
void Output::Records(TableHead head, Recordset& table) {
  if (table.State() == adStateOpen) {
    for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
      head.columns.push_back(table.Fields(i).Name());
    }
  }
  Begin(std::move(head));
  if (table.State() == adStateOpen) {
    // One vector serves all rows, since Row has turned the cells into text before the next values
    // replace them.
    std::vector<Variant> row(static_cast<std::size_t>(table.FieldCount()));
    for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
      for (std::int32_t i = 0; i < table.FieldCount(); ++i) row[i] = table.Value(i);
      Row(row);
    }
  }
  End();
}

void Output::Finish() {
  // End has already released the deferral held since Begin, so this last line needs its own.
  DeferInterrupt defer;
  // The first "]}" closes the rows and object of the last table, the second the list of tables and
  // the document. Without any table nothing has been opened, so the whole document is written
  // here.
  if (settings_.format == Format::Json) WriteLine(tables_ == 0 ? "{\"tables\":[]}" : "]}\n]}");
}

// Leaves Finish to the caller, who may have more tables to print.
void Table::Print(Output& output) const {
  output.Begin(head_);
  for (const auto& row : rows_) output.Row(row);
  output.End();
}

void Table::Print(const Settings& settings) const {
  Output output(settings);
  Print(output);
  output.Finish();
}

std::string ValueText(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return "";
  if (value.Type() == VarType::Date) return FormatDateTimeText(value);
  // Comes before the array test, so binary data is shown by its length and not as "<array>".
  if (const auto* bytes = value.Get<Bytes>()) return fmt::format("<{} bytes>", bytes->size());
  if (value.IsArray() || value.IsObject())
    return "<" + std::string(value.IsArray() ? "array" : "object") + ">";
  return CStr(value);
}

std::string AccessText(std::int32_t flags) {
  constexpr std::array<std::pair<std::int32_t, char>, 5> letters{{{kivAccessView, 'V'},
                                                                  {kivAccessDataRead, 'R'},
                                                                  {kivAccessDataWrite, 'W'},
                                                                  {kivAccessModify, 'M'},
                                                                  {kivAccessAdmin, 'A'}}};
  std::string text;
  // Each right keeps its own position, so the text is five characters long for any flags.
  for (const auto& [flag, letter] : letters) text += IsFlagSet(flags, flag) ? letter : '-';
  return text;
}

std::string FormatName(std::int32_t format) {
  switch (format) {
    case kivFormatSingleValue:
      return "single value";
    case kivFormatMultiValue:
      return "multi value";
    case kivFormatADORS:
      return "table";
    case kivFormatTimeSeries:
      return "time series";
    case kivFormatTesselAlarm:
      return "alarms";
    case kivFormatCrystalReport:
      return "report";
    case kivFormatURL:
      return "web address";
    default:
      return fmt::format("format {}", format);
  }
}

std::string TypeName(std::int32_t type) {
  // The type code is the index into this list, so the order must follow the codes. Codes outside
  // it are shown by number: 15 gives "type 15".
  static constexpr std::array<const char*, 15> names{
      "Unknown", "Long",     "Integer", "Byte", "Boolean", "Object",   "Double",  "Single",
      "String",  "Currency", "Date",    "Time", "Variant", "DateTime", "Duration"};
  if (type >= 0 && type < static_cast<std::int32_t>(names.size())) return names[type];
  return fmt::format("type {}", type);
}

}  // namespace kiv::cli
