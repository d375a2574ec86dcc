// The tables of the portal's databases, described once for both engines:
// columns with a type of this list, keys and indexes. schema_text.cpp maps
// the types and the few other differences to each engine's SQL; the
// migrations of schema.cpp and postgres_schema.cpp are written from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace kiv::portal {

enum class ColumnType {
  Key,        // a primary key the rows are written with (the lookup tables)
  RowId,      // a primary key numbered by the database when a row has none
  Reference,  // a row ID of another table (or of this one)
  Integer,
  Time,  // seconds since 1970-01-01 UTC
  Real,
  Text,
  NocaseText,  // text compared without regard to letter case
  Blob,
  Any,  // the value as written (SQLite), as text (PostgreSQL)
};

struct Column {
  std::string_view name;
  ColumnType type;
  // NOT NULL, DEFAULT, REFERENCES, CHECK, ...: the same SQL for both engines.
  std::string_view constraints{};
  // Above 0: a check that the text holds 1 to maxLength characters.
  int maxLength = 0;
};

struct Index {
  std::string_view name;
  std::string_view columns;
};

struct Table {
  std::string_view name;
  std::vector<Column> columns;
  // Table constraints: "PRIMARY KEY (a, b)", "UNIQUE (a, b)".
  std::vector<std::string_view> keys{};
  std::vector<Index> indexes{};
  // The rows the table starts with, as a VALUES list of (id, name).
  std::string_view rows{};
  // PostgreSQL keeps the rows in one partition per year of column t.
  bool byYear = false;
  // A table one engine alone has.
  std::optional<Engine> only{};
};

// The tables of schema version 1. A released version is never changed: a
// later version is a migration of its own.
const std::vector<Table>& Version1Tables();
// The tables of the rollups of the samples (rollups.hpp), and the
// migration that adds them.
const std::vector<Table>& RollupTables();
std::string RollupMigration(Engine engine);

// The CREATE TABLE, CREATE INDEX and INSERT statements of tables for the
// engine, in order; tables of the other engine alone are left out.
std::string TablesText(const std::vector<Table>& tables, Engine engine);

}  // namespace kiv::portal
