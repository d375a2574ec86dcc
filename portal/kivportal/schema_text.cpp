// The SQL of the described tables for each engine. The engines differ in
// the names of a few types, in the text length function, in SQLite's
// WITHOUT ROWID for tables keyed by several columns, and in PostgreSQL's
// partitions of the samples.
#include <array>
#include <cstddef>

#include "schema_description.hpp"

namespace kiv::portal {
namespace {

struct Dialect {
  // By ColumnType.
  std::array<std::string_view, 10> types;
  std::string_view length;
  // After the table of a composite primary key.
  std::string_view keyedSuffix;
};

constexpr Dialect kSqlite{
    .types = {"INTEGER PRIMARY KEY", "INTEGER PRIMARY KEY", "INTEGER", "INTEGER", "INTEGER", "REAL",
              "TEXT", "TEXT COLLATE NOCASE", "BLOB", ""},
    .length = "length",
    .keyedSuffix = " WITHOUT ROWID",
};

// A Null row ID takes the next, as in SQLite: postgres_schema.cpp's trigger
// on every RowId table. Login names compare through the nondeterministic
// collation it makes.
constexpr Dialect kPostgres{
    .types = {"INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY", "BIGINT", "INTEGER", "BIGINT",
              "DOUBLE PRECISION", "TEXT", "TEXT COLLATE kiv_nocase", "BYTEA", "TEXT"},
    .length = "char_length",
    .keyedSuffix = "",
};

// Samples by year of their time (UTC seconds), 2000 to 2049, and a default
// partition for any other time; the primary key of each partition serves
// range scans of one attribute.
constexpr std::string_view kYearPartitions = R"sql(DO $$
BEGIN
  FOR year IN 2000..2049 LOOP
    EXECUTE format('CREATE TABLE {table}_%s PARTITION OF {table} FOR VALUES FROM (%s) TO (%s)',
                   year,
                   extract(epoch FROM make_timestamptz(year, 1, 1, 0, 0, 0, 'UTC'))::bigint,
                   extract(epoch FROM make_timestamptz(year + 1, 1, 1, 0, 0, 0, 'UTC'))::bigint);
  END LOOP;
END $$;
CREATE TABLE {table}_other PARTITION OF {table} DEFAULT;
)sql";

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    auto next = text.find(from, at);
    out.append(text.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out.append(to);
    at = next + from.size();
  }
}

std::string ColumnText(const Column& column, const Dialect& dialect) {
  std::string text(column.name);
  auto type = dialect.types[static_cast<std::size_t>(column.type)];
  for (auto part : {type, column.constraints}) {
    if (!part.empty()) text.append(" ").append(part);
  }
  if (column.maxLength > 0) {
    text.append(" CHECK (")
        .append(dialect.length)
        .append("(")
        .append(column.name)
        .append(") BETWEEN 1 AND ")
        .append(std::to_string(column.maxLength))
        .append(")");
  }
  return text;
}

bool HasCompositeKey(const Table& table) {
  for (auto key : table.keys) {
    if (key.starts_with("PRIMARY KEY")) return true;
  }
  return false;
}

std::string TableText(const Table& table, const Dialect& dialect, bool postgres) {
  std::string text = "CREATE TABLE " + std::string(table.name) + "(";
  std::string separator = "\n  ";
  for (const auto& column : table.columns) {
    text.append(separator).append(ColumnText(column, dialect));
    separator = ",\n  ";
  }
  for (auto key : table.keys) text.append(separator).append(key);
  text.append(")");
  if (HasCompositeKey(table)) text.append(dialect.keyedSuffix);
  if (postgres && table.byYear) text.append(" PARTITION BY RANGE (t)");
  text.append(";\n");
  if (!table.rows.empty()) {
    text.append("INSERT INTO ").append(table.name).append("(id, name) VALUES\n  ");
    text.append(table.rows).append(";\n");
  }
  if (postgres && table.byYear) text.append(ReplaceAll(kYearPartitions, "{table}", table.name));
  for (const auto& index : table.indexes) {
    text.append("CREATE INDEX ").append(index.name).append(" ON ").append(table.name);
    text.append("(").append(index.columns).append(");\n");
  }
  return text;
}

}  // namespace

std::string TablesText(const std::vector<Table>& tables, Engine engine) {
  const bool postgres = engine == Engine::Postgres;
  const auto& dialect = postgres ? kPostgres : kSqlite;
  std::string text;
  for (const auto& table : tables) {
    if (table.only && *table.only != engine) continue;
    text.append("\n").append(TableText(table, dialect, postgres));
  }
  return text;
}

}  // namespace kiv::portal
