#include "output.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "kiv/date_time_text.hpp"
#include "kiv/enums.hpp"
#include "kiv/error.hpp"

namespace kiv::cli {
namespace {

std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintCsvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvCell(cells[i]);
  }
  fmt::print("{}\n", line);
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Display width of UTF-8 text: one column per character.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void Table::Print(Format format) const {
  if (format == Format::Csv) {
    PrintCsvLine(headers_);
    for (const auto& row : rows_) PrintCsvLine(row);
    return;
  }
  std::vector<std::size_t> widths(headers_.size());
  for (std::size_t i = 0; i < headers_.size(); ++i) widths[i] = Width(headers_[i]);
  for (const auto& row : rows_) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  }
  const auto printLine = [&](const std::vector<std::string>& cells, bool header) {
    std::string line;
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      const auto text = header && !keepCase_ ? Upper(cells[i]) : cells[i];
      line += text;
      if (i + 1 < cells.size()) line += std::string(widths[i] - Width(text) + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    fmt::print("{}\n", line);
  };
  printLine(headers_, true);
  for (const auto& row : rows_) printLine(row, false);
}

Table FromRecordset(Recordset& recordset) {
  std::vector<std::string> headers;
  for (std::int32_t i = 0; i < recordset.FieldCount(); ++i) {
    headers.push_back(recordset.Fields(i).Name());
  }
  Table table(headers, true);
  if (recordset.State() != adStateOpen) return table;
  for (recordset.MoveFirst(); !recordset.IsEOF(); recordset.MoveNext()) {
    std::vector<std::string> row;
    for (std::int32_t i = 0; i < recordset.FieldCount(); ++i) {
      row.push_back(ValueText(recordset.Value(i)));
    }
    table.Add(std::move(row));
  }
  return table;
}

std::string ValueText(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return "";
  if (value.Type() == VarType::Date) return FormatDateTimeText(value);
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
  static constexpr std::array<const char*, 15> names{
      "Unknown", "Long",     "Integer", "Byte", "Boolean", "Object",   "Double",  "Single",
      "String",  "Currency", "Date",    "Time", "Variant", "DateTime", "Duration"};
  if (type >= 0 && type < static_cast<std::int32_t>(names.size())) return names[type];
  return fmt::format("type {}", type);
}

}  // namespace kiv::cli
