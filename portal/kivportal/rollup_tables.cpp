// The rollups' table (a migration of its own, after version 1).
#include <string>
#include <string_view>

#include "schema_description.hpp"

namespace kiv::portal {

const std::vector<Table>& RollupTables() {
  using enum ColumnType;
  static const std::vector<Table> tables{
      // One row per bucket of width seconds starting at t that holds a
      // sample. sum_parts: the exact sum's partial sums (ExactSum::Text),
      // Null when a value was infinite or NaN; the value columns are Null
      // when the bucket holds Null samples only.
      {.name = "sample_rollups",
       .columns = {{"attribute_id", Reference,
                    "NOT NULL REFERENCES attributes(id) ON DELETE CASCADE"},
                   {"width", Integer, "NOT NULL"},
                   {"t", Time, "NOT NULL"},
                   {"samples", Integer, "NOT NULL"},
                   {"value_count", Integer, "NOT NULL"},
                   {"sum_parts", Text},
                   {"min_value", Real},
                   {"max_value", Real},
                   {"first_value", Real},
                   {"last_value", Real}},
       .keys = {"PRIMARY KEY (attribute_id, width, t)"}},
      // One row: 1 when the rollups hold every sample (requests read them
      // only then), 0 in a database that had samples before it had rollups,
      // until `kiv-portal rollup --rebuild`.
      {.name = "rollup_status", .columns = {{"ready", Integer, "NOT NULL"}}},
  };
  return tables;
}

namespace {

constexpr std::string_view kRollupStatus = R"sql(
INSERT INTO rollup_status(ready) SELECT CASE WHEN EXISTS (SELECT 1 FROM samples) THEN 0 ELSE 1 END;
)sql";

}  // namespace

std::string RollupMigration(Engine engine) {
  return TablesText(RollupTables(), engine) + std::string(kRollupStatus);
}

}  // namespace kiv::portal
