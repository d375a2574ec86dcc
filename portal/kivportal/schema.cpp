// The SQLite schema, as a list of migrations, and the migration of a
// database of either engine. Migration n brings a database from schema
// version n-1 to n (SQLite: PRAGMA user_version; PostgreSQL: the table
// kiv_schema); a released migration is never edited, only followed by a new
// one.
#include <string_view>
#include <vector>

#include "database.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

// Deleting an item cascades to its child items and attributes, and from those to their data;
// SQLite does this only on connections with foreign keys enabled. Deleting a base attribute merely
// clears base_id, so attributes made from it live on, and deleting a login likewise keeps the
// single values it wrote. WITHOUT ROWID stores rows in primary key order, so the samples of one
// attribute lie together sorted by time, with one sample per time. The value column of table_cells
// has no declared type, so a cell keeps the type it was stored with.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE data_types(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE);
INSERT INTO data_types(id, name) VALUES
  (0, 'Unknown'), (1, 'Long'), (2, 'Integer'), (3, 'Byte'), (4, 'Boolean'), (5, 'Object'),
  (6, 'Double'), (7, 'Single'), (8, 'String'), (9, 'Currency'), (10, 'Date'), (11, 'Time'),
  (12, 'Variant'), (13, 'DateTime'), (14, 'Duration');

CREATE TABLE data_formats(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE);
INSERT INTO data_formats(id, name) VALUES
  (0, 'Unknown'), (1, 'SingleValue'), (2, 'MultiValue'), (3, 'Table'), (4, 'TimeSeries'),
  (5, 'Alarms'), (6, 'Report'), (7, 'URL');

CREATE TABLE icons(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  normal BLOB,
  selected BLOB,
  large BLOB);

CREATE TABLE items(
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES items(id) ON DELETE CASCADE,
  type_id INTEGER NOT NULL CHECK (type_id IN (1, 32, 64)),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
  description TEXT NOT NULL DEFAULT '',
  icon_id INTEGER NOT NULL DEFAULT 0);
CREATE INDEX items_by_parent ON items(parent_id);

CREATE TABLE attributes(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  base_id INTEGER REFERENCES attributes(id) ON DELETE SET NULL,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
  description TEXT NOT NULL DEFAULT '',
  data_type_id INTEGER NOT NULL REFERENCES data_types(id),
  data_format_id INTEGER NOT NULL REFERENCES data_formats(id),
  icon_id INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT '');
CREATE INDEX attributes_by_item ON attributes(item_id);
CREATE INDEX attributes_by_base ON attributes(base_id);

CREATE TABLE parameters(
  id INTEGER PRIMARY KEY,
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  data_type_id INTEGER NOT NULL REFERENCES data_types(id),
  value TEXT NOT NULL DEFAULT '',
  idx INTEGER NOT NULL DEFAULT 0,
  UNIQUE (attribute_id, name));

CREATE TABLE item_properties(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  UNIQUE (item_id, name));

CREATE TABLE attribute_properties(
  id INTEGER PRIMARY KEY,
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  UNIQUE (attribute_id, name));

CREATE TABLE logins(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE CHECK (length(name) BETWEEN 1 AND 128),
  description TEXT NOT NULL DEFAULT '',
  is_group INTEGER NOT NULL CHECK (is_group IN (0, 1)),
  password_hash TEXT,
  integrated INTEGER NOT NULL DEFAULT 0 CHECK (integrated IN (0, 1)),
  system_rights INTEGER NOT NULL DEFAULT 0 CHECK (system_rights BETWEEN 0 AND 31));

CREATE TABLE memberships(
  group_id INTEGER NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  member_id INTEGER NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  PRIMARY KEY (group_id, member_id)) WITHOUT ROWID;
CREATE INDEX memberships_by_member ON memberships(member_id);

CREATE TABLE item_permissions(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  login_id INTEGER NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  flags INTEGER NOT NULL CHECK (flags BETWEEN 0 AND 31),
  UNIQUE (item_id, login_id));

CREATE TABLE attribute_permissions(
  id INTEGER PRIMARY KEY,
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  login_id INTEGER NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  flags INTEGER NOT NULL CHECK (flags BETWEEN 0 AND 31),
  UNIQUE (attribute_id, login_id));

CREATE TABLE samples(
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  t INTEGER NOT NULL,
  value REAL,
  PRIMARY KEY (attribute_id, t)) WITHOUT ROWID;

CREATE TABLE single_values(
  attribute_id INTEGER PRIMARY KEY REFERENCES attributes(id) ON DELETE CASCADE,
  value TEXT NOT NULL,
  t INTEGER NOT NULL,
  login_id INTEGER REFERENCES logins(id) ON DELETE SET NULL);

CREATE TABLE multi_values(
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (attribute_id, idx)) WITHOUT ROWID;

CREATE TABLE alarms(
  id INTEGER PRIMARY KEY,
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  t INTEGER NOT NULL,
  priority INTEGER NOT NULL,
  state TEXT NOT NULL,
  message TEXT NOT NULL);
CREATE INDEX alarms_by_time ON alarms(attribute_id, t);

CREATE TABLE table_columns(
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  type_code INTEGER NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY (attribute_id, position)) WITHOUT ROWID;

CREATE TABLE table_cells(
  attribute_id INTEGER NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  row INTEGER NOT NULL,
  position INTEGER NOT NULL,
  value,
  PRIMARY KEY (attribute_id, row, position)) WITHOUT ROWID;

CREATE TABLE documents(
  attribute_id INTEGER PRIMARY KEY REFERENCES attributes(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  content_type TEXT NOT NULL,
  content TEXT NOT NULL);
)sql";

// The position in the list is the version a migration starts from: entry 0 leads from version 0 to
// 1. New entries therefore go at the end, and none may be moved or removed.
const std::vector<std::string_view>& SqliteMigrations() {
  static const std::vector<std::string_view> migrations{kVersion1};
  return migrations;
}

// Each engine has its own list and so its own current version, the length of that list.
const std::vector<std::string_view>& Migrations(Engine engine) {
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
