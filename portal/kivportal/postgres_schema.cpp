// The PostgreSQL migrations (see schema.cpp): the described tables, and
// what SQLite does by itself: a Null row ID takes the next one, and login
// names compare without regard to letter case.
#include <string>
#include <vector>

#include "change_log.hpp"
#include "database.hpp"
#include "schema_description.hpp"

namespace kiv::portal {
namespace {

// As in SQLite, a row inserted without an ID (or with a Null one) gets one
// past the largest so far. The serial columns lose their default so that
// this trigger sees every such row; a fixed ID (only `init` writes them,
// alone) moves the sequence on.
constexpr std::string_view kNextId = R"sql(
CREATE FUNCTION kiv_next_id() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  sequence TEXT := pg_get_serial_sequence(quote_ident(TG_TABLE_SCHEMA) || '.' ||
                                          quote_ident(TG_TABLE_NAME), 'id');
BEGIN
  IF NEW.id IS NULL THEN
    NEW.id := nextval(sequence);
  ELSE
    EXECUTE format('SELECT setval(%L, GREATEST(%s, (SELECT last_value FROM %s)))',
                   sequence, NEW.id, sequence);
  END IF;
  RETURN NEW;
END $$;

CREATE COLLATION kiv_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
)sql";

constexpr std::string_view kNextIdTriggers = R"sql(
DO $$
DECLARE
  name TEXT;
BEGIN
  FOREACH name IN ARRAY ARRAY[{tables}] LOOP
    EXECUTE format('ALTER TABLE %I ALTER COLUMN id DROP DEFAULT', name);
    EXECUTE format('CREATE TRIGGER %I BEFORE INSERT ON %I FOR EACH ROW EXECUTE FUNCTION kiv_next_id()',
                   name || '_next_id', name);
  END LOOP;
END $$;
)sql";

// The tables with a RowId column, as an SQL array's elements.
std::string RowIdTables(const std::vector<Table>& tables) {
  std::string names;
  for (const auto& table : tables) {
    if (table.only && *table.only != Engine::Postgres) continue;
    for (const auto& column : table.columns) {
      if (column.type != ColumnType::RowId) continue;
      if (!names.empty()) names.append(", ");
      names.append("'").append(table.name).append("'");
    }
  }
  return names;
}

std::string Version1() {
  const auto& tables = Version1Tables();
  std::string triggers(kNextIdTriggers);
  auto at = triggers.find("{tables}");
  triggers.replace(at, std::string_view("{tables}").size(), RowIdTables(tables));
  return std::string(kNextId) + TablesText(tables, Engine::Postgres) + triggers;
}

}  // namespace

const std::vector<std::string>& PostgresMigrations() {
  static const std::vector<std::string> migrations{Version1(), PostgresPartitionsMigration(),
                                                   ChangeLogMigration(Engine::Postgres)};
  return migrations;
}

}  // namespace kiv::portal
