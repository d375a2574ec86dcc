// Database files: migrations, and init leaving nothing half-made.
#include "database.hpp"

#include <gtest/gtest.h>

#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

namespace PE = portal::PortalError;

// Checks how SQLite database files are created, opened, migrated and refused, each test in the
// data folder of an empty fixture. UserVersion reads the schema number over a raw connection of
// its own, without Database::Open, so looking at a file does not migrate it. On PostgreSQL the
// tests skip themselves. Refusals are compared by error number through ErrorNumberOf.
int UserVersion(const std::filesystem::path& file) {
  portal::SqliteConnection connection(file, false);
  auto& statement = connection.Prepare("PRAGMA user_version");
  statement.Step();
  return static_cast<int>(statement.Int(0));
}

TEST(PortalDatabase, OpeningMigratesOldFilesAndRefusesNewerOnes) {
  if (TestingOnPostgres()) GTEST_SKIP() << "SQLite files only";
  PortalFixture portal({portal::Fixture::Empty});
  auto file = portal.DataFolder() / "blank.kivdb";
  { portal::SqliteConnection create(file, true); }
  // The raw connection only made the file, so the number is still SQLite's default of 0; Open has
  // to raise it.
  EXPECT_EQ(UserVersion(file), 0);
  portal::Database::Open(file);
  EXPECT_EQ(UserVersion(file), portal::CurrentSchemaVersion());

  {
    portal::SqliteConnection connection(file, false);
    connection.Execute("PRAGMA user_version = 99");
  }
  // A file with a version above the current one is a storage error, while a missing file is an
  // unknown database, so a caller can tell the two apart.
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::Open(file); }), PE::kStorage);
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::Open(portal.DataFolder() / "none.kivdb"); }),
            PE::kUnknownDatabase);
}

TEST(PortalDatabase, EveryPooledConnectionCommitsWithTheChosenDurability) {
  if (TestingOnPostgres()) GTEST_SKIP() << "SQLite files only";
  PortalFixture portal({portal::Fixture::Empty});
  auto file = portal.DataFolder() / "plant.kivdb";
  auto pragma = [](portal::Connection& connection, const char* sql) {
    auto& statement = connection.Prepare(sql);
    statement.Step();
    auto text = statement.Text(0);
    statement.Reset();
    return text;
  };
  // synchronous: 1 NORMAL, 2 FULL.
  const std::pair<portal::Durability, const char*> cases[] = {{portal::Durability::Crash, "1"},
                                                              {portal::Durability::PowerLoss, "2"}};
  for (auto [durability, synchronous] : cases) {
    // The second round opens the same file with the other durability, so the setting must follow
    // the argument of Open and not stick to the file.
    auto database = portal::Database::Open(file, durability);
    auto first = database->Acquire();
    auto second = database->Acquire();  // a new connection, not the pooled one
    // In SQLite the journal mode WAL is kept in the file, but synchronous belongs to the
    // connection, so a pool has to set it on each one it opens.
    for (auto* connection : {&*first, &*second}) {
      EXPECT_EQ(pragma(*connection, "PRAGMA journal_mode"), "wal");
      EXPECT_EQ(pragma(*connection, "PRAGMA synchronous"), synchronous);
    }
  }
}

TEST(PortalDatabase, InitRefusesAndLeavesNoFileBehind) {
  if (TestingOnPostgres()) GTEST_SKIP() << "SQLite files only";
  PortalFixture portal({portal::Fixture::Empty});
  portal::InitOptions options;
  options.hashCost = portal::HashCost::Minimum;
  // No administrator password is set yet, and that alone must stop the init.
  EXPECT_EQ(ErrorNumberOf([&] { portal::InitDatabase(portal.DataFolder(), "nopw", options); }),
            PE::kInvalidArgument);
  options.adminPassword = "pw";
  EXPECT_EQ(ErrorNumberOf([&] { portal::InitDatabase(portal.DataFolder(), "plant", options); }),
            PE::kInvalidArgument)
      << "exists already";
  EXPECT_EQ(ErrorNumberOf([&] { portal::InitDatabase(portal.DataFolder(), "../up", options); }),
            PE::kUnknownDatabase);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(portal.DataFolder())) {
    files.push_back(entry.path().filename().string());
  }
  // One listing after all three refusals: a left-over database, journal or temporary file would
  // show up as an extra name.
  EXPECT_EQ(files, std::vector<std::string>{"plant.kivdb"});
  // The name "../up" would land beside the data folder, where the listing above does not look.
  EXPECT_FALSE(std::filesystem::exists(portal.DataFolder().parent_path() / "up.kivdb"));
}

}  // namespace
}  // namespace kiv::testing
