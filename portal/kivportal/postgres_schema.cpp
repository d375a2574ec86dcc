// The PostgreSQL schema, as a list of migrations (see schema.cpp). The
// tables and columns are those of the SQLite schema, so that the operations'
// SQL reads both; what differs: serial row IDs (a Null ID takes the next, as in SQLite), bytea for
// icons, login names unique and compared without regard to letter case
// through a nondeterministic collation, samples partitioned by year, and the
// shared failed-login counts.
#include <string_view>
#include <vector>

#include "database.hpp"

namespace kiv::portal {
namespace {

// Statement order matters: each table follows the other tables it references, and the block that
// attaches kiv_next_id comes after the ten tables it names. A Null ID draws from the sequence with
// nextval, which is what lets LastInsertId read lastval() afterwards. A fixed ID only ever moves
// the sequence forward: with last_value at 5, inserting ID 9 makes the next one 10, while
// inserting ID 3 leaves the next at 6. Year partitions include their start and exclude their end,
// so t = 978307200 (2001-01-01) lands in samples_2001; times before 2000 or from 2524608000
// (2050-01-01) go to samples_other.
constexpr std::string_view kVersion1 = R"sql(
-- As in SQLite, a row inserted without an ID (or with a Null one) gets one
-- past the largest so far. The serial columns lose their default so that
-- this trigger sees every such row; a fixed ID (only `init` writes them,
-- alone) moves the sequence on.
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
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL,
  normal BYTEA,
  selected BYTEA,
  large BYTEA);

CREATE TABLE items(
  id BIGSERIAL PRIMARY KEY,
  parent_id BIGINT REFERENCES items(id) ON DELETE CASCADE,
  type_id INTEGER NOT NULL CHECK (type_id IN (1, 32, 64)),
  name TEXT NOT NULL CHECK (char_length(name) BETWEEN 1 AND 255),
  description TEXT NOT NULL DEFAULT '',
  icon_id BIGINT NOT NULL DEFAULT 0);
CREATE INDEX items_by_parent ON items(parent_id);

CREATE TABLE attributes(
  id BIGSERIAL PRIMARY KEY,
  item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  base_id BIGINT REFERENCES attributes(id) ON DELETE SET NULL,
  name TEXT NOT NULL CHECK (char_length(name) BETWEEN 1 AND 255),
  description TEXT NOT NULL DEFAULT '',
  data_type_id INTEGER NOT NULL REFERENCES data_types(id),
  data_format_id INTEGER NOT NULL REFERENCES data_formats(id),
  icon_id BIGINT NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT '');
CREATE INDEX attributes_by_item ON attributes(item_id);
CREATE INDEX attributes_by_base ON attributes(base_id);

CREATE TABLE parameters(
  id BIGSERIAL PRIMARY KEY,
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  data_type_id INTEGER NOT NULL REFERENCES data_types(id),
  value TEXT NOT NULL DEFAULT '',
  idx INTEGER NOT NULL DEFAULT 0,
  UNIQUE (attribute_id, name));

CREATE TABLE item_properties(
  id BIGSERIAL PRIMARY KEY,
  item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  UNIQUE (item_id, name));

CREATE TABLE attribute_properties(
  id BIGSERIAL PRIMARY KEY,
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL DEFAULT '',
  UNIQUE (attribute_id, name));

CREATE TABLE logins(
  id BIGSERIAL PRIMARY KEY,
  name TEXT COLLATE kiv_nocase NOT NULL UNIQUE CHECK (char_length(name) BETWEEN 1 AND 128),
  description TEXT NOT NULL DEFAULT '',
  is_group INTEGER NOT NULL CHECK (is_group IN (0, 1)),
  password_hash TEXT,
  integrated INTEGER NOT NULL DEFAULT 0 CHECK (integrated IN (0, 1)),
  system_rights INTEGER NOT NULL DEFAULT 0 CHECK (system_rights BETWEEN 0 AND 31));

CREATE TABLE memberships(
  group_id BIGINT NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  member_id BIGINT NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  PRIMARY KEY (group_id, member_id));
CREATE INDEX memberships_by_member ON memberships(member_id);

CREATE TABLE item_permissions(
  id BIGSERIAL PRIMARY KEY,
  item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  login_id BIGINT NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  flags INTEGER NOT NULL CHECK (flags BETWEEN 0 AND 31),
  UNIQUE (item_id, login_id));

CREATE TABLE attribute_permissions(
  id BIGSERIAL PRIMARY KEY,
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  login_id BIGINT NOT NULL REFERENCES logins(id) ON DELETE CASCADE,
  flags INTEGER NOT NULL CHECK (flags BETWEEN 0 AND 31),
  UNIQUE (attribute_id, login_id));

-- Samples by year of their time (UTC seconds), 2000 to 2049, and a default
-- partition for any other time; the primary key of each partition serves
-- range scans of one attribute.
CREATE TABLE samples(
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  t BIGINT NOT NULL,
  value DOUBLE PRECISION,
  PRIMARY KEY (attribute_id, t)) PARTITION BY RANGE (t);
DO $$
BEGIN
  FOR year IN 2000..2049 LOOP
    EXECUTE format('CREATE TABLE samples_%s PARTITION OF samples FOR VALUES FROM (%s) TO (%s)',
                   year,
                   extract(epoch FROM make_timestamptz(year, 1, 1, 0, 0, 0, 'UTC'))::bigint,
                   extract(epoch FROM make_timestamptz(year + 1, 1, 1, 0, 0, 0, 'UTC'))::bigint);
  END LOOP;
END $$;
CREATE TABLE samples_other PARTITION OF samples DEFAULT;

CREATE TABLE single_values(
  attribute_id BIGINT PRIMARY KEY REFERENCES attributes(id) ON DELETE CASCADE,
  value TEXT NOT NULL,
  t BIGINT NOT NULL,
  login_id BIGINT REFERENCES logins(id) ON DELETE SET NULL);

CREATE TABLE multi_values(
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (attribute_id, idx));

CREATE TABLE alarms(
  id BIGSERIAL PRIMARY KEY,
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  t BIGINT NOT NULL,
  priority INTEGER NOT NULL,
  state TEXT NOT NULL,
  message TEXT NOT NULL);
CREATE INDEX alarms_by_time ON alarms(attribute_id, t);

CREATE TABLE table_columns(
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  type_code INTEGER NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY (attribute_id, position));

-- A cell holds its value as text; the column's type reads it back.
CREATE TABLE table_cells(
  attribute_id BIGINT NOT NULL REFERENCES attributes(id) ON DELETE CASCADE,
  row INTEGER NOT NULL,
  position INTEGER NOT NULL,
  value TEXT,
  PRIMARY KEY (attribute_id, row, position));

CREATE TABLE documents(
  attribute_id BIGINT PRIMARY KEY REFERENCES attributes(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  content_type TEXT NOT NULL,
  content TEXT NOT NULL);

-- The failed-login counts every daemon on the database shares (the key is
-- a digest, never a user name); last is in milliseconds since 1970.
DO $$
DECLARE
  name TEXT;
BEGIN
  FOREACH name IN ARRAY ARRAY['icons', 'items', 'attributes', 'parameters', 'item_properties',
                              'attribute_properties', 'logins', 'item_permissions',
                              'attribute_permissions', 'alarms'] LOOP
    EXECUTE format('ALTER TABLE %I ALTER COLUMN id DROP DEFAULT', name);
    EXECUTE format('CREATE TRIGGER %I BEFORE INSERT ON %I FOR EACH ROW EXECUTE FUNCTION kiv_next_id()',
                   name || '_next_id', name);
  END LOOP;
END $$;

CREATE TABLE login_attempts(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last BIGINT NOT NULL);
)sql";

}  // namespace

// Hands out the schema scripts in the order they are to run. A script is one text of many
// statements: PostgresConnection::Execute can send it whole, but Prepare cannot, since the server
// prepares one statement at a time. The table names carry no schema, so the tables land in the
// first schema of the connection's search path, and several portal databases can sit side by side
// as schemas of one PostgreSQL database. InitDatabase creates schema and contents in one
// transaction, so a script must not use a statement PostgreSQL bars from a transaction block, such
// as CREATE INDEX CONCURRENTLY.
const std::vector<std::string_view>& PostgresMigrations() {
  // A later schema change belongs in a new script appended after kVersion1. Its plain CREATE
  // statements fail where the tables already exist, and an edit to it does not reach a schema it
  // has already built. A new script also has to cope with existing rows: a samples partition for
  // 2050 cannot be created while samples_other holds a sample of that year. A new table with a
  // serial ID needs its default dropped and its own kiv_next_id trigger, because the loop in
  // kVersion1 covers a fixed list of names.
  static const std::vector<std::string_view> migrations{kVersion1};
  // The reference stays valid until the program exits: the vector is a function-local static,
  // built once on the first call even if several threads arrive together, and its views point at a
  // string literal, so no script text is copied. A view added to the list must likewise refer to
  // text with static lifetime; one into a temporary string would dangle by the time a caller reads
  // it.
  return migrations;
}

}  // namespace kiv::portal
