// Small builders for the tables that unit tests script as service answers.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "kiv/recordset.hpp"

namespace kiv::testing {

struct Column {
  std::string name;
  std::int32_t type = adVarChar;
  std::int32_t size = 255;
};

// An open table with the given columns and rows (values in column order).
inline RecordsetPtr MakeTable(const std::vector<Column>& columns,
                              const std::vector<std::vector<Variant>>& rows = {}) {
  auto table = Recordset::Create();
  for (const auto& c : columns) table->AppendField(c.name, c.type, c.size, adFldIsNullable);
  table->Open();
  for (const auto& row : rows) table->AppendRow(row);
  if (!rows.empty()) table->MoveFirst();
  return table;
}

}  // namespace kiv::testing
