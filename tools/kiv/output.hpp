// Output for people (aligned columns) and for scripts (CSV, one JSON
// document, JSON lines), and the texts of the library's values and codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "interrupt.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"
#include "time/zone_converter.hpp"

namespace kiv::cli {

// What a table is and how its cells are to be read.
struct TableHead {
  // Names the table in JSON and JSON lines ("table"), and in the title.
  std::string name;
  std::vector<std::string> columns;
  // Column names shown as they are (result tables); else in upper case in
  // text, '_' as a space.
  bool keepCase = false;
  // The table's times are UTC (result tables of a request); else they are
  // local times.
  bool utcTimes = false;
  // A titled table is headed by its name in text ("== NAME") and by a line
  // "table,ATTRIBUTE..." in CSV: for output that may hold several tables.
  bool titled = false;
  // The attributes whose values the table holds (JSON "attributes", the CSV
  // title line).
  std::vector<std::string> attributes;
  // Text rows are written as they come, their cells two spaces apart, without
  // a header (output that never ends).
  bool streamed = false;
};

// Writes tables to standard output in the format of the settings. Text
// tables are written when they end (the columns are padded to their widest
// cell); the other formats are written row by row. Every line is written
// whole: Ctrl-C during output ends the process at the end of a line
// (interrupt.hpp).
class Output {
 public:
  explicit Output(const Settings& settings);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Begin(TableHead head);
  void Row(const std::vector<Variant>& cells);
  void End();
  // Every row of a result table (from its first), as one table.
  void Records(TableHead head, Recordset& table);
  // Closes the JSON document; call once after the last table.
  void Finish();
  // Rows written so far, of every table (may be read by another thread).
  std::size_t RowsWritten() const { return written_.load(); }

 private:
  std::optional<Date> CellTime(const Variant& value);
  std::string Cell(const Variant& value);
  void WriteLine(const std::string& line);
  // The buffered text table, its columns padded to their widest cell.
  void WriteText();

  const Settings& settings_;
  TableHead head_;
  std::vector<std::vector<std::string>> textRows_;
  std::vector<std::string> jsonKeys_;
  std::string pendingRow_;
  std::size_t tables_ = 0;
  std::size_t rows_ = 0;
  std::atomic<std::size_t> written_{0};
  // The zone, read once: every time converts with it.
  detail::ZoneConverter zone_;
  // From Begin to End: Ctrl-C waits for the end of the line.
  std::optional<DeferInterrupt> writing_;
};

// A small table of one command, kept until it is printed.
class Table {
 public:
  // Headers are shown in upper case unless keepCase (column names of result
  // tables).
  Table(std::string name, std::vector<std::string> headers, bool keepCase = false) {
    head_.name = std::move(name);
    head_.columns = std::move(headers);
    head_.keepCase = keepCase;
  }
  void Add(std::vector<Variant> row) { rows_.push_back(std::move(row)); }
  bool Empty() const { return rows_.empty(); }
  // As the only table of the output.
  void Print(const Settings& settings) const;
  // As one table of output.
  void Print(Output& output) const;

 private:
  TableHead head_;
  std::vector<std::vector<Variant>> rows_;
};

// A value as text: dates as "yyyy-mm-dd hh:mm:ss", Null and Empty as the
// empty text, binary values as their length.
std::string ValueText(const Variant& value);
// A UTC time in ISO 8601: "2026-10-25T02:15:00+02:00" with the local offset
// in force then, "2026-10-25T00:15:00Z" when utc.
std::string IsoTime(Date utcTime, bool utc);
std::string IsoTime(Date utcTime, bool utc, detail::ZoneConverter& zone);
// Access flags as five letters, "-" for a right not held: V(iew), R(ead
// data), W(rite data), M(odify), A(dmin), e.g. "VR---".
std::string AccessText(std::int32_t flags);
// "time series", "single value", ... for a data format code.
std::string FormatName(std::int32_t format);
// "Double", "Long", ... for a data type code.
std::string TypeName(std::int32_t type);

}  // namespace kiv::cli
