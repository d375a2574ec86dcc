// Output for people (aligned columns) and for scripts (CSV), and the texts
// of the library's values and codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv::cli {

// A table of texts written in one go: in text format as columns padded to
// their widest cell under an upper-case header, in CSV with a header line and
// quoted cells where needed.
class Table {
 public:
  // Headers are shown in upper case unless keepCase (column names of result
  // tables).
  explicit Table(std::vector<std::string> headers, bool keepCase = false)
      : headers_(std::move(headers)), keepCase_(keepCase) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool Empty() const { return rows_.empty(); }
  void Print(Format format) const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  bool keepCase_;
};

// Every row and column of a result table; dates as date-time text.
Table FromRecordset(Recordset& recordset);

// A value as text: dates as "yyyy-mm-dd hh:mm:ss", Null and Empty as the
// empty text, binary values as their length.
std::string ValueText(const Variant& value);
// Access flags as five letters, "-" for a right not held: V(iew), R(ead
// data), W(rite data), M(odify), A(dmin), e.g. "VR---".
std::string AccessText(std::int32_t flags);
// "time series", "single value", ... for a data format code.
std::string FormatName(std::int32_t format);
// "Double", "Long", ... for a data type code.
std::string TypeName(std::int32_t type);

}  // namespace kiv::cli
