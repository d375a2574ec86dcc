/*
 * Makes changes through a PortalService and looks for them later with SQL on the database itself,
 * so the checks do not go through the service. Prepared statements are held by reference and reset
 * after use.
 */
#include "crash/changes.hpp"

#include "support/tables.hpp"

namespace kiv::testing {

// With base 7 and two attributes the list is "7,A0,,0" and "7,A1,,0". id goes in as 0 and is read
// back after the call.
Variant SaveItemFrom(PortalService& service, std::string cs, std::int32_t base, std::int32_t parent,
                     std::string name, int attributes, std::int32_t* itemId) {
  std::int32_t id = 0, icon = 0;
  std::string description;
  TextList itemPermissions{""}, list, parameters{""}, attributePermissions{""};
  for (int a = 0; a < attributes; ++a) {
    list.push_back(std::to_string(base) + ",A" + std::to_string(a) + ",,0");
  }
  Variant ids;
  service.SaveItem(cs, id, parent, 32, icon, name, description, itemPermissions, list, parameters,
                   attributePermissions, ids);
  if (itemId) *itemId = id;
  return ids;
}

bool WriteNumber(PortalService& service, std::string cs, std::int32_t attribute, std::int64_t n) {
  bool flag = false;
  auto table = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                         {{Variant(attribute), std::to_string(n)}});
  return CStr(service.CommitData(cs, flag, table)) == "";
}

std::vector<std::string> StructureProblems(portal::SqliteConnection& connection,
                                           std::vector<std::int32_t>& stored) {
  std::vector<std::string> problems;
  // SQLite answers a sound file with the single row "ok"; otherwise only the first problem is
  // reported.
  auto& integrity = connection.Prepare("PRAGMA integrity_check");
  if (!integrity.Step() || integrity.Text(0) != "ok") {
    problems.push_back("integrity check failed: " + integrity.Text(0));
  }
  integrity.Reset();
  auto& foreignKeys = connection.Prepare("PRAGMA foreign_key_check");
  if (foreignKeys.Step()) problems.push_back("a row refers to nothing");
  // Only one row was stepped, and an unfinished statement would keep its read transaction open.
  foreignKeys.Reset();

  stored.clear();
  // The count is a subquery, so an item without attributes shows up with 0 instead of dropping out
  // as in an inner join.
  auto& items = connection.Prepare(
      "SELECT i.id, (SELECT count(*) FROM attributes a WHERE a.item_id = i.id) "
      "FROM items i JOIN items r ON r.id = i.parent_id "
      "WHERE r.parent_id IS NULL AND r.name LIKE 'Round %'");
  while (items.Step()) {
    // Listed before the count is checked, so stored includes half-saved items too.
    stored.push_back(static_cast<std::int32_t>(items.Int(0)));
    if (items.Int(1) != kAttributesPerSave) {
      problems.push_back("item " + std::to_string(items.Int(0)) + " is half-saved (" +
                         std::to_string(items.Int(1)) + " attributes)");
    }
  }
  items.Reset();
  return problems;
}

std::optional<std::int64_t> StoredNumber(portal::SqliteConnection& connection,
                                         std::int32_t attribute) {
  auto& value = connection.Prepare("SELECT value FROM single_values WHERE attribute_id = ?1");
  value.Start().Bind(1, std::int64_t{attribute});
  std::optional<std::int64_t> number;
  // Going through double also accepts text such as "1e3"; whole numbers are exact up to 2^53.
  if (value.Step()) number = static_cast<std::int64_t>(std::stod(value.Text(0)));
  value.Reset();
  return number;
}

}  // namespace kiv::testing
