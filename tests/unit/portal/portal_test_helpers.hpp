// Helpers for the tests of the reference portal: reading result tables,
// finding demo elements by name, building request and write tables.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv/error.hpp"
#include "kiv/portal_service.hpp"
#include "support/portal_fixture.hpp"
#include "support/tables.hpp"

namespace kiv::testing {

// Turns result tables into plain vectors that matchers can compare, finds demo elements by name
// and builds the tables that calls take as input. Column and Rows read stored values by row and
// column number, not through the cursor. ErrorNumberOf turns a thrown Error into its number, so
// that a refusal can be checked in one line.
inline std::vector<std::string> ColumnNames(const RecordsetPtr& table) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table->FieldCount(); ++i) names.push_back(table->Fields(i).Name());
  return names;
}

inline std::vector<std::vector<Variant>> Rows(const RecordsetPtr& table) {
  std::vector<std::vector<Variant>> rows;
  for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
    std::vector<Variant> row;
    for (std::int32_t c = 0; c < table->FieldCount(); ++c) row.push_back(table->StoredValue(r, c));
    rows.push_back(row);
  }
  return rows;
}

// Values of one column as text.
inline std::vector<std::string> Column(const RecordsetPtr& table, const std::string& name) {
  std::vector<std::string> values;
  // The name must be a column of the table, since FindField gives -1 for one that is not.
  auto index = table->FindField(name);
  for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
    values.push_back(TextOf(table->StoredValue(r, index)));
  }
  return values;
}

inline std::int32_t ItemId(PortalService& service, std::string cs,
                           const std::vector<std::string>& path) {
  // The connection string is taken by value, so callers can pass a temporary and keep their own
  // string unchanged.
  return FindItemId(service, std::move(cs), path);
}

inline std::int32_t AttributeId(PortalService& service, std::string cs,
                                const std::vector<std::string>& itemPath,
                                const std::string& attribute) {
  return FindAttributeId(service, std::move(cs), itemPath, attribute);
}

struct RequestRow {
  std::int32_t attribute;
  std::string alias;
  std::string name;
  std::string value;
};

// The request table as the library builds it (ArrayIndex -1).
inline RecordsetPtr RequestTable(const std::vector<RequestRow>& rows) {
  std::vector<std::vector<Variant>> values;
  for (const auto& r : rows) {
    // The values stand in the order of the columns listed below; a new column needs its value at
    // the same place here.
    values.push_back({Variant(r.attribute), r.alias, r.name, r.value, Variant(std::int32_t{-1})});
  }
  return MakeTable({{"AttribID", adInteger, 8},
                    {"Alias", adVarChar, 256},
                    {"ParamName", adVarChar, 50},
                    {"ParamValue", adVarChar, 255},
                    {"ArrayIndex", adInteger, 4}},
                   values);
}

inline RecordsetPtr WriteTable(std::int32_t attribute, const std::string& value) {
  // One row, with the value as text whatever the type of the attribute. The ID column is called
  // AttributeID here, but AttribID in the request table.
  return MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                   {{Variant(attribute), value}});
}

// Gives 0 when the call throws nothing, so a call that wrongly succeeds fails the comparison with
// an error number. Exceptions other than Error pass through and fail the test.
inline std::int32_t ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.Number();
  }
  return 0;
}

}  // namespace kiv::testing
