// Schema version 1 of both engines.
#include "schema_description.hpp"

namespace kiv::portal {
namespace {

using enum ColumnType;

// These constraint texts go into the SQL of both engines as they stand, so they may hold only what
// SQLite and PostgreSQL both accept. A column without NOT NULL takes Null, as samples.value must
// for a Null sample.
constexpr std::string_view kNotNull = "NOT NULL";
// Text that may be empty but not Null: an INSERT that leaves the column out stores ''. It does not
// fit a column with a maxLength, whose check wants at least 1 character and would refuse the
// default.
constexpr std::string_view kNoText = "NOT NULL DEFAULT ''";
// Rows with this constraint go with their attribute: deleting it also deletes its parameters,
// samples, alarms and table cells. SQLite does so only on a connection where foreign_keys is on.
constexpr std::string_view kOfAttribute = "NOT NULL REFERENCES attributes(id) ON DELETE CASCADE";
// items.parent_id cascades too, so deleting one item takes its whole subtree: the child items,
// their attributes through this constraint, and the attributes' rows through kOfAttribute.
constexpr std::string_view kOfItem = "NOT NULL REFERENCES items(id) ON DELETE CASCADE";
// Deleting a login removes its memberships, as group or as member, and its permissions.
// single_values.login_id is set to Null instead, so a value outlives the login it names.
constexpr std::string_view kOfLogin = "NOT NULL REFERENCES logins(id) ON DELETE CASCADE";
// Five bits at most: 31 is 11111 in binary, and 32 is refused. The text names its column, so it
// fits only a column called flags; system_rights has the same range but spells out its own check.
constexpr std::string_view kFlags = "NOT NULL CHECK (flags BETWEEN 0 AND 31)";

// The one row of a single-row-per-attribute table.
constexpr std::string_view kAttributeKey =
    "PRIMARY KEY REFERENCES attributes(id) ON DELETE CASCADE";

// The tables are created in this order, and PostgreSQL refuses a reference to a table that does
// not exist yet. So data_types, data_formats and items stand before attributes, attributes before
// the tables of its values, and logins before memberships, the permissions and single_values. A
// table may refer to itself, as items.parent_id does.
std::vector<Table> MakeVersion1() {
  // A column reads name, type, constraints, maxLength: {"name", Text, kNotNull, 255} becomes name
  // TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 255) in SQLite. A key that begins with PRIMARY
  // KEY makes the SQLite table WITHOUT ROWID; a UNIQUE key does not. byYear partitions by t, which
  // PostgreSQL then requires in the primary key, as samples has it. icon_id has no REFERENCES, so
  // its default 0 needs no row in icons.
  return {
      {.name = "data_types",
       .columns = {{"id", Key}, {"name", Text, "NOT NULL UNIQUE"}},
       .rows = "(0, 'Unknown'), (1, 'Long'), (2, 'Integer'), (3, 'Byte'), (4, 'Boolean'), (5, "
               "'Object'),\n  (6, 'Double'), (7, 'Single'), (8, 'String'), (9, 'Currency'), (10, "
               "'Date'), (11, 'Time'),\n  (12, 'Variant'), (13, 'DateTime'), (14, 'Duration')"},
      {.name = "data_formats",
       .columns = {{"id", Key}, {"name", Text, "NOT NULL UNIQUE"}},
       .rows = "(0, 'Unknown'), (1, 'SingleValue'), (2, 'MultiValue'), (3, 'Table'), (4, "
               "'TimeSeries'),\n  (5, 'Alarms'), (6, 'Report'), (7, 'URL')"},
      {.name = "icons",
       .columns = {{"id", RowId},
                   {"name", Text, kNotNull},
                   {"normal", Blob},
                   {"selected", Blob},
                   {"large", Blob}}},
      {.name = "items",
       .columns = {{"id", RowId},
                   {"parent_id", Reference, "REFERENCES items(id) ON DELETE CASCADE"},
                   {"type_id", Integer, "NOT NULL CHECK (type_id IN (1, 32, 64))"},
                   {"name", Text, kNotNull, 255},
                   {"description", Text, kNoText},
                   {"icon_id", Reference, "NOT NULL DEFAULT 0"}},
       .indexes = {{"items_by_parent", "parent_id"}}},
      {.name = "attributes",
       .columns = {{"id", RowId},
                   {"item_id", Reference, kOfItem},
                   {"base_id", Reference, "REFERENCES attributes(id) ON DELETE SET NULL"},
                   {"name", Text, kNotNull, 255},
                   {"description", Text, kNoText},
                   {"data_type_id", Integer, "NOT NULL REFERENCES data_types(id)"},
                   {"data_format_id", Integer, "NOT NULL REFERENCES data_formats(id)"},
                   {"icon_id", Reference, "NOT NULL DEFAULT 0"},
                   {"source", Text, kNoText}},
       .indexes = {{"attributes_by_item", "item_id"}, {"attributes_by_base", "base_id"}}},
      {.name = "parameters",
       .columns = {{"id", RowId},
                   {"attribute_id", Reference, kOfAttribute},
                   {"name", Text, kNotNull},
                   {"data_type_id", Integer, "NOT NULL REFERENCES data_types(id)"},
                   {"value", Text, kNoText},
                   {"idx", Integer, "NOT NULL DEFAULT 0"}},
       .keys = {"UNIQUE (attribute_id, name)"}},
      {.name = "item_properties",
       .columns = {{"id", RowId},
                   {"item_id", Reference, kOfItem},
                   {"name", Text, kNotNull},
                   {"value", Text, kNoText}},
       .keys = {"UNIQUE (item_id, name)"}},
      {.name = "attribute_properties",
       .columns = {{"id", RowId},
                   {"attribute_id", Reference, kOfAttribute},
                   {"name", Text, kNotNull},
                   {"value", Text, kNoText}},
       .keys = {"UNIQUE (attribute_id, name)"}},
      {.name = "logins",
       .columns = {{"id", RowId},
                   {"name", NocaseText, "NOT NULL UNIQUE", 128},
                   {"description", Text, kNoText},
                   {"is_group", Integer, "NOT NULL CHECK (is_group IN (0, 1))"},
                   {"password_hash", Text},
                   {"integrated", Integer, "NOT NULL DEFAULT 0 CHECK (integrated IN (0, 1))"},
                   {"system_rights", Integer,
                    "NOT NULL DEFAULT 0 CHECK (system_rights BETWEEN 0 AND 31)"}}},
      {.name = "memberships",
       .columns = {{"group_id", Reference, kOfLogin}, {"member_id", Reference, kOfLogin}},
       .keys = {"PRIMARY KEY (group_id, member_id)"},
       .indexes = {{"memberships_by_member", "member_id"}}},
      {.name = "item_permissions",
       .columns = {{"id", RowId},
                   {"item_id", Reference, kOfItem},
                   {"login_id", Reference, kOfLogin},
                   {"flags", Integer, kFlags}},
       .keys = {"UNIQUE (item_id, login_id)"}},
      {.name = "attribute_permissions",
       .columns = {{"id", RowId},
                   {"attribute_id", Reference, kOfAttribute},
                   {"login_id", Reference, kOfLogin},
                   {"flags", Integer, kFlags}},
       .keys = {"UNIQUE (attribute_id, login_id)"}},
      {.name = "samples",
       .columns = {{"attribute_id", Reference, kOfAttribute},
                   {"t", Time, kNotNull},
                   {"value", Real}},
       .keys = {"PRIMARY KEY (attribute_id, t)"},
       .byYear = true},
      {.name = "single_values",
       .columns = {{"attribute_id", Reference, kAttributeKey},
                   {"value", Text, kNotNull},
                   {"t", Time, kNotNull},
                   {"login_id", Reference, "REFERENCES logins(id) ON DELETE SET NULL"}}},
      {.name = "multi_values",
       .columns = {{"attribute_id", Reference, kOfAttribute},
                   {"idx", Integer, kNotNull},
                   {"name", Text, kNotNull},
                   {"value", Text, kNotNull}},
       .keys = {"PRIMARY KEY (attribute_id, idx)"}},
      {.name = "alarms",
       .columns = {{"id", RowId},
                   {"attribute_id", Reference, kOfAttribute},
                   {"t", Time, kNotNull},
                   {"priority", Integer, kNotNull},
                   {"state", Text, kNotNull},
                   {"message", Text, kNotNull}},
       .indexes = {{"alarms_by_time", "attribute_id, t"}}},
      {.name = "table_columns",
       .columns = {{"attribute_id", Reference, kOfAttribute},
                   {"position", Integer, kNotNull},
                   {"name", Text, kNotNull},
                   {"type_code", Integer, kNotNull},
                   {"size", Integer, kNotNull}},
       .keys = {"PRIMARY KEY (attribute_id, position)"}},
      {.name = "table_cells",
       .columns = {{"attribute_id", Reference, kOfAttribute},
                   {"row", Integer, kNotNull},
                   {"position", Integer, kNotNull},
                   {"value", Any}},
       .keys = {"PRIMARY KEY (attribute_id, row, position)"}},
      {.name = "documents",
       .columns = {{"attribute_id", Reference, kAttributeKey},
                   {"title", Text, kNotNull},
                   {"content_type", Text, kNotNull},
                   {"content", Text, kNotNull}}},
      // The failed-login counts every daemon on the database shares (the key
      // is a digest, never a user name); last is in milliseconds since 1970.
      // SQLite keeps them in the daemon's memory.
      {.name = "login_attempts",
       .columns = {{"key", Text, "PRIMARY KEY"},
                   {"failures", Integer, kNotNull},
                   {"last", Time, kNotNull}},
       .only = Engine::Postgres},
  };
}

}  // namespace

// SqliteMigrations makes its first migration from this list. An edit here would reach new
// databases but not those already at version 1 or above, and the two would differ under one
// version number.
const std::vector<Table>& Version1Tables() {
  // Built on the first call, once even if several threads make it together, and kept to the
  // program's end. The views in it point at string literals, which live as long.
  static const std::vector<Table> tables = MakeVersion1();
  return tables;
}

}  // namespace kiv::portal
