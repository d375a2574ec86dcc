// The change log's migration: a table of every stored sample and single
// value with the database's one sequence, filled by triggers in the writing
// transaction whatever process writes, and marker rows (no attribute) when
// something that decides access rights changes. PostgreSQL also takes one
// advisory lock per writing transaction before its first change, so that
// sequences are given in commit order, and notifies "kiv_changes" at commit.
#include "change_log.hpp"
#include "schema_description.hpp"

namespace kiv::portal {
namespace {

// A change has an attribute; a row without one marks that rights changed.
const std::vector<Table>& ChangeLogTables() {
  using enum ColumnType;
  // Only written is NOT NULL, since a rights marker fills nothing else besides its seq. A sample
  // fills value and leaves text NULL; a single value does the reverse.
  static const std::vector<Table> tables{{.name = "changes",
                                          .columns = {{"seq", RowId},
                                                      {"attribute_id", Reference},
                                                      {"t", Time},
                                                      {"value", Real},
                                                      {"text", Text},
                                                      {"written", Time, "NOT NULL"}}}};
  return tables;
}

// The tables whose changes can take rights away: (table, events).
constexpr std::string_view kRightsTables[][2] = {
    {"item_permissions", "INSERT OR UPDATE OR DELETE"},
    {"attribute_permissions", "INSERT OR UPDATE OR DELETE"},
    {"memberships", "INSERT OR DELETE"},
    {"logins", "UPDATE OR DELETE"},
    {"items", "UPDATE OR DELETE"},
    {"attributes", "UPDATE OR DELETE"}};

// strftime returns text; the cast stores the seconds as a number, so that they compare correctly
// with the bound limit of TrimChanges.
constexpr std::string_view kSqliteNow = "CAST(strftime('%s', 'now') AS INTEGER)";

std::string SqliteMigration() {
  std::string text = TablesText(ChangeLogTables(), Engine::Sqlite);
  for (std::string_view event : {"INSERT", "UPDATE"}) {
    // Deleting a sample has no trigger, so it leaves no row in the log.
    text += "CREATE TRIGGER samples_logged_" + std::string(event) + " AFTER " + std::string(event) +
            " ON samples BEGIN INSERT INTO changes(attribute_id, t, value, written)"
            " VALUES (NEW.attribute_id, NEW.t, NEW.value, " +
            std::string(kSqliteNow) + "); END;\n";
    // written takes the row's own t instead of the clock, so trimming goes by the time stored with
    // the single value.
    text += "CREATE TRIGGER single_values_logged_" + std::string(event) + " AFTER " +
            std::string(event) +
            " ON single_values BEGIN INSERT INTO changes(attribute_id, t, text, written)"
            " VALUES (NEW.attribute_id, NEW.t, NEW.value, NEW.t); END;\n";
  }
  for (const auto& [table, events] : kRightsTables) {
    // SQLite triggers take one event each.
    for (std::string_view event : {"INSERT", "UPDATE", "DELETE"}) {
      // The event words are searched for in the table's list: memberships has "INSERT OR DELETE",
      // so UPDATE is skipped and it gets two triggers.
      if (events.find(event) == std::string_view::npos) continue;
      // SQLite runs triggers once per row, so a statement that deletes three memberships logs
      // three markers.
      text += "CREATE TRIGGER " + std::string(table) + "_rights_" + std::string(event) + " AFTER " +
              std::string(event) + " ON " + std::string(table) +
              " BEGIN INSERT INTO changes(written) VALUES (" + std::string(kSqliteNow) +
              "); END;\n";
    }
  }
  return text;
}

// The advisory lock is held until the transaction ends, so a second writer waits in
// kiv_changes_begin before it can take a sequence. now() is the start of the transaction, so
// samples and markers logged in one transaction share the same written. The notification has no
// payload: it only says that there is something to read, and PostgreSQL delivers identical ones of
// a transaction once. PostgresMigration fills in the two names in braces.
constexpr std::string_view kPostgresFunctions = R"sql(
CREATE FUNCTION kiv_changes_begin() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_xact_lock({lock});
  RETURN NULL;
END $$;
CREATE FUNCTION kiv_changes_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('{channel}', '');
  RETURN NULL;
END $$;
CREATE FUNCTION kiv_log_sample() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO changes(attribute_id, t, value, written)
    VALUES (NEW.attribute_id, NEW.t, NEW.value, floor(extract(epoch FROM now()))::bigint);
  RETURN NULL;
END $$;
CREATE FUNCTION kiv_log_single_value() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO changes(attribute_id, t, text, written)
    VALUES (NEW.attribute_id, NEW.t, NEW.value, NEW.t);
  RETURN NULL;
END $$;
CREATE FUNCTION kiv_log_rights() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO changes(written) VALUES (floor(extract(epoch FROM now()))::bigint);
  RETURN NULL;
END $$;
CREATE TRIGGER changes_notify AFTER INSERT ON changes
  FOR EACH STATEMENT EXECUTE FUNCTION kiv_changes_notify();
)sql";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty: an empty text is found at every position and the
// loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The pair of triggers for one table. The BEFORE trigger runs once per statement, ahead of its
// rows, so the lock is held when the AFTER trigger inserts the first change and a sequence is
// given. It also runs for a statement that touches no row.
std::string PostgresTriggers(std::string_view table, std::string_view events,
                             std::string_view function) {
  const std::string name(table);
  return "CREATE TRIGGER " + name + "_changes_begin BEFORE " + std::string(events) + " ON " + name +
         " FOR EACH STATEMENT EXECUTE FUNCTION kiv_changes_begin();\n" + "CREATE TRIGGER " + name +
         "_logged AFTER " + std::string(events) + " ON " + name +
         " FOR EACH ROW EXECUTE FUNCTION " + std::string(function) + "();\n";
}

std::string PostgresMigration() {
  // The order matters: the trigger on changes needs the table, and the triggers added below need
  // the functions they name.
  std::string text = TablesText(ChangeLogTables(), Engine::Postgres);
  text += ReplaceAll(
      ReplaceAll(std::string(kPostgresFunctions), "{lock}", std::to_string(kChangeLogLock)),
      "{channel}", kChangeChannel);
  text += PostgresTriggers("samples", "INSERT OR UPDATE", "kiv_log_sample");
  text += PostgresTriggers("single_values", "INSERT OR UPDATE", "kiv_log_single_value");
  for (const auto& [table, events] : kRightsTables) {
    // PostgreSQL takes the whole event list in one trigger, so it is passed on unsplit.
    // kiv_log_rights reads neither NEW nor OLD, which lets it serve DELETE as well as INSERT and
    // UPDATE.
    text += PostgresTriggers(table, events, "kiv_log_rights");
  }
  return text;
}

}  // namespace

const std::vector<Table>& ChangeLogSchemaTables() {
  return ChangeLogTables();
}

// Both texts are built on the first call, whichever engine is asked for, and the returned
// reference stays valid until the process ends.
const std::string& ChangeLogMigration(Engine engine) {
  static const std::string sqlite = SqliteMigration();
  static const std::string postgres = PostgresMigration();
  return engine == Engine::Sqlite ? sqlite : postgres;
}

}  // namespace kiv::portal
