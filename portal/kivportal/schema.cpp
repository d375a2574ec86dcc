// The SQLite schema, as a list of migrations written from the tables of
// schema_description.hpp, and the migration of a database of either engine. Migration n brings a
// database from schema version n-1 to n (SQLite: PRAGMA user_version; PostgreSQL: the table
// kiv_schema); a released migration is never edited, only followed by a new
// one.
#include <string>
#include <string_view>
#include <vector>

#include "change_log.hpp"
#include "database.hpp"
#include "portal_errors.hpp"
#include "schema_description.hpp"

namespace kiv::portal {
namespace {

const std::vector<std::string>& SqliteMigrations() {
  static const std::vector<std::string> migrations{TablesText(Version1Tables(), Engine::Sqlite),
                                                   ChangeLogMigration(Engine::Sqlite)};
  return migrations;
}

const std::vector<std::string>& Migrations(Engine engine) {
  return engine == Engine::Sqlite ? SqliteMigrations() : PostgresMigrations();
}

int ReadVersion(Connection& connection, std::string_view sql) {
  auto& statement = connection.Prepare(sql);
  // No row or a Null reads as version 0, the state of a database that has had no migration.
  int version = statement.Step() && !statement.IsNull(0) ? static_cast<int>(statement.Int(0)) : 0;
  statement.Reset();
  return version;
}

// Records the version a migration has just reached. It belongs in the same transaction as that
// migration, so that the tables and the recorded version cannot disagree after a failure.
void SetSchemaVersion(Connection& connection, int version) {
  if (connection.Kind() == Engine::Sqlite) {
    // A number of ours, not outside input: PRAGMA takes no parameters.
    connection.Execute("PRAGMA user_version = " + std::to_string(version));
    return;
  }
  // The version table is made along with version 1, so SchemaVersion can take its absence as
  // version 0.
  if (version == 1) connection.Execute("CREATE TABLE kiv_schema(version INTEGER NOT NULL)");
  // Emptying the table before the insert keeps it at a single row, the one SchemaVersion reads.
  connection.Execute("DELETE FROM kiv_schema");
  connection.Prepare("INSERT INTO kiv_schema(version) VALUES (CAST(?1 AS INTEGER))")
      .Bind(1, std::int64_t{version})
      .Run();
}

}  // namespace

int SchemaVersion(Connection& connection) {
  if (connection.Kind() == Engine::Sqlite) return ReadVersion(connection, "PRAGMA user_version");
  // Here ReadVersion serves as a yes or no question. to_regclass gives Null for an unknown table,
  // whereas selecting from it would raise an error, and in PostgreSQL an error spoils the rest of
  // the open transaction.
  if (ReadVersion(connection,
                  "SELECT CASE WHEN to_regclass('kiv_schema') IS NULL THEN 0 ELSE 1 END") == 0) {
    return 0;
  }
  return ReadVersion(connection, "SELECT version FROM kiv_schema");
}

namespace {

// Applies the migration after the database's version; false when it has
// the current one.
bool ApplyNextMigration(Connection& connection) {
  // The version is read anew on each call, so the loops below need no counter of their own and
  // continue from whatever the database holds.
  auto current = CurrentSchemaVersion(connection.Kind());
  int version = SchemaVersion(connection);
  // A database ahead of this program's list is refused, as its tables may differ from what the
  // code expects. This also keeps the index below within the list.
  if (version > current) {
    RaisePortal(PortalError::kStorage, "The database was made by a newer portal");
  }
  if (version == current) return false;
  // The version is the index of the next migration: a database at 0 runs entry 0 and is then
  // recorded as 1. With a list of one entry, the next call finds 1 equal to the current version
  // and returns false.
  connection.Execute(Migrations(connection.Kind())[static_cast<std::size_t>(version)]);
  SetSchemaVersion(connection, version + 1);
  return true;
}

}  // namespace

int CurrentSchemaVersion(Engine engine) {
  return static_cast<int>(Migrations(engine).size());
}

// Opens no transaction itself, unlike Migrate, so whether the migrations succeed or fail as one is
// up to the caller.
void ApplyMigrations(Connection& connection) {
  while (ApplyNextMigration(connection)) {
  }
}

// Uses one transaction per migration, so if a later one fails, the earlier ones stay applied and
// the next run resumes after them. The version is read inside the exclusive transaction: a daemon
// that waited for another sees the version that one left and does not repeat its work.
void Migrate(Connection& connection) {
  while (true) {
    // Exclusive: daemons that open one database at once migrate it in turn.
    Transaction transaction(connection, Transaction::Kind::Exclusive);
    // Leaving without Commit loses nothing, since this pass has only read the version.
    if (!ApplyNextMigration(connection)) return;
    transaction.Commit();
  }
}

}  // namespace kiv::portal
