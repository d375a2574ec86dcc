// The described tables against the SQLite database the migrations make.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "change_log.hpp"
#include "database.hpp"
#include "portal_test_helpers.hpp"
#include "schema_description.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

// Checks the table descriptions against the catalogue of a freshly migrated SQLite file, then
// sends it statements that the schema has to refuse. The fixture opens and migrates the file
// before each test body, and the tests read it back through one helper, which runs a query and
// collects the first column of each row in order. The comparison runs both ways for tables: each
// described one must exist with its columns and indexes, and no other may be there.
std::vector<std::string> Texts(portal::Connection& connection, const std::string& sql) {
  std::vector<std::string> texts;
  auto& statement = connection.Prepare(sql);
  while (statement.Step()) texts.push_back(statement.Text(0));
  // The statement is held by reference and outlives this call, so it is not left standing at its
  // end.
  statement.Reset();
  return texts;
}

class PortalSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the null connection_ is not used.
    if (TestingOnPostgres()) GTEST_SKIP() << "SQLite files only";
    connection_ =
        std::make_unique<portal::SqliteConnection>(portal_.DataFolder() / "s.kivdb", true);
    portal::ApplyMigrations(*connection_);
  }

  // Declared before connection_, so it is destroyed after it and the database is closed while the
  // fixture still exists.
  PortalFixture portal_{{portal::Fixture::Empty}};
  std::unique_ptr<portal::SqliteConnection> connection_;
};

TEST_F(PortalSchema, HoldsTheDescribedTablesColumnsAndIndexes) {
  std::set<std::string> described;
  auto tables = portal::Version1Tables();
  for (const auto& table : portal::ChangeLogSchemaTables()) tables.push_back(table);
  for (const auto& table : tables) {
    // The name is not added to described either, so such a table turning up in SQLite fails the
    // last comparison.
    if (table.only == portal::Engine::Postgres) continue;
    std::string name(table.name);
    described.insert(name);
    std::vector<std::string> columns;
    for (const auto& column : table.columns) columns.emplace_back(column.name);
    // Ordering by cid makes the column order count. A missing table yields no rows and fails here
    // too.
    EXPECT_EQ(
        Texts(*connection_, "SELECT name FROM pragma_table_info('" + name + "') ORDER BY cid"),
        columns)
        << name;
    for (const auto& index : table.indexes) {
      EXPECT_EQ(Texts(*connection_,
                      "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND "
                      "name = '" +
                          std::string(index.name) + "'"),
                std::vector<std::string>{name});
    }
  }
  auto stored = Texts(*connection_, "SELECT name FROM sqlite_master WHERE type = 'table'");
  // sqlite_master also lists SQLite's own tables, such as sqlite_sequence, so one of those would
  // fail this as well.
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), described);
  EXPECT_EQ(Texts(*connection_, "SELECT name FROM data_formats WHERE id = 4"),
            std::vector<std::string>{"TimeSeries"});
}

TEST_F(PortalSchema, KeepsTheEnginesRulesOnNamesKeysAndRowIds) {
  connection_->Execute("INSERT INTO logins(name, is_group) VALUES ('Operator', 0)");
  // Login names are unique without regard to letter case, and 1 to 128 long.
  for (const char* sql : {"INSERT INTO logins(name, is_group) VALUES ('OPERATOR', 0)",
                          "INSERT INTO logins(name, is_group) VALUES ('', 0)",
                          "INSERT INTO items(type_id, name) VALUES (2, 'x')"}) {
    EXPECT_NE(ErrorNumberOf([&] { connection_->Execute(sql); }), 0) << sql;
  }
  // A composite key is the table's key: a second sample at one time is refused.
  connection_->Execute("INSERT INTO items(id, type_id, name) VALUES (NULL, 1, 'a')");
  // Item 1 is the row above: a NULL id lets SQLite number it, starting at 1 in an empty table.
  connection_->Execute(
      "INSERT INTO attributes(item_id, name, data_type_id, data_format_id) VALUES (1, 'v', 6, 4)");
  connection_->Execute("INSERT INTO samples(attribute_id, t, value) VALUES (1, 0, 1.5)");
  // The value differs, 2 against 1.5, so only attribute and time can make the two rows clash.
  EXPECT_NE(ErrorNumberOf([&] {
              connection_->Execute("INSERT INTO samples(attribute_id, t, value) VALUES (1, 0, 2)");
            }),
            0);
  EXPECT_EQ(Texts(*connection_, "SELECT id FROM attributes"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace kiv::testing
