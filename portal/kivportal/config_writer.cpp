/*
 * Inserts configuration and data rows through one connection that the writer borrows and does not
 * own. Each method prepares a statement, binds its arguments by position and runs it at once. The
 * IDs returned feed later calls: an icon's ID goes into an item, the item's into an attribute, and
 * the attribute's into its parameters, permissions and values. No method opens a transaction, so a
 * caller that wants several rows stored together must hold one itself.
 */
#include "config_writer.hpp"

namespace kiv::portal {

ConfigWriter::Id ConfigWriter::Icon(const std::string& name, const Bytes& normal,
                                    const Bytes& selected, const Bytes& large, OptId id) {
  // Prepare returns a reference, so the statement stays with the connection and is only used here
  // until it has run.
  auto& s = connection_.Prepare(
      "INSERT INTO icons(id, name, normal, selected, large) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, id).Bind(2, name).BindBlob(3, normal).BindBlob(4, selected).BindBlob(5, large).Run();
  // A given ID is returned as it stands: id 7 gives 7. Otherwise the ID comes from the
  // connection's last insert, so no other insert may run on this connection between Run and this
  // line.
  return id ? *id : connection_.LastInsertId();
}

// The two optional arguments mean different things when empty: no parent puts the item at the top
// level, while no id leaves the numbering to the database.
ConfigWriter::Id ConfigWriter::Item(OptId parent, int type, const std::string& name,
                                    const std::string& description, Id icon, OptId id) {
  auto& s = connection_.Prepare(
      "INSERT INTO items(id, parent_id, type_id, name, description, icon_id)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  // The braces widen the int to the 64-bit integer that is bound, and would not compile for a
  // conversion that could lose digits.
  s.Bind(1, id).Bind(2, parent).Bind(3, std::int64_t{type}).Bind(4, name).Bind(5, description);
  s.Bind(6, icon).Run();
  return id ? *id : connection_.LastInsertId();
}

// The order of the arguments is not the order of the columns: base comes late in the signature but
// is bound as ?3. Keep the placeholder numbers in step with the column list when adding a column.
ConfigWriter::Id ConfigWriter::Attribute(Id item, const std::string& name,
                                         const std::string& description, int dataType,
                                         int dataFormat, Id icon, const std::string& source,
                                         OptId base, OptId id) {
  auto& s = connection_.Prepare(
      "INSERT INTO attributes(id, item_id, base_id, name, description, data_type_id,"
      " data_format_id, icon_id, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  s.Bind(1, id).Bind(2, item).Bind(3, base).Bind(4, name).Bind(5, description);
  s.Bind(6, std::int64_t{dataType}).Bind(7, std::int64_t{dataFormat}).Bind(8, icon);
  s.Bind(9, source).Run();
  return id ? *id : connection_.LastInsertId();
}

// The caller numbers the parameters; index is stored as given and nothing here counts up or looks
// for gaps.
void ConfigWriter::Parameter(Id attribute, const std::string& name, int dataType,
                             const std::string& value, int index) {
  auto& s = connection_.Prepare(
      "INSERT INTO parameters(attribute_id, name, data_type_id, value, idx)"
      " VALUES (?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, attribute).Bind(2, name).Bind(3, std::int64_t{dataType}).Bind(4, value);
  s.Bind(5, std::int64_t{index}).Run();
}

// A plain insert without a conflict clause: unlike SingleValue, a second call for the same item
// and name does not replace the first value.
void ConfigWriter::ItemProperty(Id item, const std::string& name, const std::string& value) {
  auto& s =
      connection_.Prepare("INSERT INTO item_properties(item_id, name, value) VALUES (?1, ?2, ?3)");
  s.Bind(1, item).Bind(2, name).Bind(3, value).Run();
}

void ConfigWriter::AttributeProperty(Id attribute, const std::string& name,
                                     const std::string& value) {
  auto& s = connection_.Prepare(
      "INSERT INTO attribute_properties(attribute_id, name, value) VALUES (?1, ?2, ?3)");
  s.Bind(1, attribute).Bind(2, name).Bind(3, value).Run();
}

// Users and groups share the logins table and differ by is_group, 0 here and 1 in Group. Their IDs
// therefore come from one range, and a given id must be free among both.
ConfigWriter::Id ConfigWriter::User(const std::string& name, const std::string& description,
                                    const std::optional<std::string>& passwordHash,
                                    int systemRights, OptId id, bool integrated) {
  auto& s = connection_.Prepare(
      "INSERT INTO logins(id, name, description, is_group, password_hash, integrated,"
      " system_rights) VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6)");
  s.Bind(1, id).Bind(2, name).Bind(3, description);
  // A missing hash is stored as NULL, not as empty text, so "no password" stays distinct from any
  // stored string.
  if (passwordHash) {
    s.Bind(4, *passwordHash);
  } else {
    s.BindNull(4);
  }
  s.Bind(5, std::int64_t{integrated ? 1 : 0}).Bind(6, std::int64_t{systemRights}).Run();
  return id ? *id : connection_.LastInsertId();
}

// password_hash and integrated are not named in the insert, so a group gets whatever defaults the
// table gives these columns.
ConfigWriter::Id ConfigWriter::Group(const std::string& name, const std::string& description,
                                     int systemRights, OptId id) {
  auto& s = connection_.Prepare(
      "INSERT INTO logins(id, name, description, is_group, system_rights)"
      " VALUES (?1, ?2, ?3, 1, ?4)");
  s.Bind(1, id).Bind(2, name).Bind(3, description).Bind(4, std::int64_t{systemRights}).Run();
  return id ? *id : connection_.LastInsertId();
}

// Both arguments are IDs from the logins table and have the same type, so swapping them compiles
// and would make the group a member of the user.
void ConfigWriter::Member(Id group, Id member) {
  auto& s = connection_.Prepare("INSERT INTO memberships(group_id, member_id) VALUES (?1, ?2)");
  s.Bind(1, group).Bind(2, member).Run();
}

// login may be the ID of a user or of a group, as both are rows of logins. The flags are stored
// without being checked.
ConfigWriter::Id ConfigWriter::ItemPermission(Id item, Id login, int flags, OptId id) {
  auto& s = connection_.Prepare(
      "INSERT INTO item_permissions(id, item_id, login_id, flags) VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, id).Bind(2, item).Bind(3, login).Bind(4, std::int64_t{flags}).Run();
  return id ? *id : connection_.LastInsertId();
}

ConfigWriter::Id ConfigWriter::AttributePermission(Id attribute, Id login, int flags, OptId id) {
  auto& s = connection_.Prepare(
      "INSERT INTO attribute_permissions(id, attribute_id, login_id, flags)"
      " VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, id).Bind(2, attribute).Bind(3, login).Bind(4, std::int64_t{flags}).Run();
  return id ? *id : connection_.LastInsertId();
}

// One attribute keeps one row: writing "1" at time 100 and then "2" at time 200 leaves only "2" at
// 200. The text is stored as given, so the caller must pass it in canonical form already. login_id
// is not named, so an update keeps the login that an earlier CommitValues recorded.
void ConfigWriter::SingleValue(Id attribute, const std::string& canonicalValue, std::int64_t time) {
  auto& s = connection_.Prepare(
      "INSERT INTO single_values(attribute_id, value, t) VALUES (?1, ?2, ?3)"
      " ON CONFLICT(attribute_id) DO UPDATE SET value = excluded.value, t = excluded.t");
  s.Bind(1, attribute).Bind(2, canonicalValue).Bind(3, time).Run();
}

void ConfigWriter::MultiValue(Id attribute, int index, const std::string& name,
                              const std::string& value) {
  auto& s = connection_.Prepare(
      "INSERT INTO multi_values(attribute_id, idx, name, value) VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, attribute).Bind(2, std::int64_t{index}).Bind(3, name).Bind(4, value).Run();
}

void ConfigWriter::Alarm(Id attribute, std::int64_t time, int priority, const std::string& state,
                         const std::string& message) {
  auto& s = connection_.Prepare(
      "INSERT INTO alarms(attribute_id, t, priority, state, message) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, attribute).Bind(2, time).Bind(3, std::int64_t{priority}).Bind(4, state);
  s.Bind(5, message).Run();
}

void ConfigWriter::Document(Id attribute, const std::string& title, const std::string& contentType,
                            const std::string& content) {
  auto& s = connection_.Prepare(
      "INSERT INTO documents(attribute_id, title, content_type, content) VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, attribute).Bind(2, title).Bind(3, contentType).Bind(4, content).Run();
}

// position is what ties a column to its cells: TableCell must be called with the same attribute
// and position.
void ConfigWriter::TableColumn(Id attribute, int position, const std::string& name, int typeCode,
                               int size) {
  auto& s = connection_.Prepare(
      "INSERT INTO table_columns(attribute_id, position, name, type_code, size)"
      " VALUES (?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, attribute).Bind(2, std::int64_t{position}).Bind(3, name);
  s.Bind(4, std::int64_t{typeCode}).Bind(5, std::int64_t{size}).Run();
}

// Stores the cell in the database type nearest to what the variant holds, trying one held type
// after another.
void ConfigWriter::TableCell(Id attribute, int row, int position, const Variant& value) {
  auto& s = connection_.Prepare(
      "INSERT INTO table_cells(attribute_id, row, position, value) VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, attribute).Bind(2, std::int64_t{row}).Bind(3, std::int64_t{position});
  // Null and Empty both become NULL, so the difference between them is not kept.
  if (value.IsNull() || value.IsEmpty()) {
    s.BindNull(4);
  } else if (const auto* b = value.Get<bool>()) {
    // True is stored as the integer 1, just like a Long of 1; the cell alone no longer tells them
    // apart.
    s.Bind(4, std::int64_t{*b ? 1 : 0});
  } else if (const auto* l = value.Get<std::int32_t>()) {
    s.Bind(4, std::int64_t{*l});
  } else if (const auto* d = value.Get<double>()) {
    s.Bind(4, *d);
  } else {
    // Whatever is none of the types above, strings included, is stored as its text.
    s.Bind(4, TextOf(value));
  }
  s.Run();
}

}  // namespace kiv::portal
