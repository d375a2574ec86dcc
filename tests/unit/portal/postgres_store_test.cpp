// The stores configuration, and what a PostgreSQL store adds: several
// services (daemons) on one database, sharing the login back-off and
// keeping every acknowledged save; init and the schema version. The tests
// that need a cluster run where CTest starts one (tests/postgres).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "database.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "postgres.hpp"
#include "stores.hpp"
#include "support/portal_fixture.hpp"

// libpqxx 6.4 leaks the libpq result of a statement whose connection the
// server dropped (ADaemonRecoversFromConnectionsTheServerDropped makes it
// happen): LeakSanitizer is told to pass over that one allocation site of
// the library.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its fixed name, so it needs C linkage and must stay
  // outside the namespaces. The pattern is matched against the call stack of a leak.
  return "leak:PQmakeEmptyPGresult\n";
}

namespace kiv::testing {
namespace {

using portal::PortalError::kInvalidArgument;

TEST(PortalStores, LinesMapNamesToPostgresUris) {
  // The text mixes a comment, an empty line, spaces around names and URIs, an equals sign without
  // spaces and a Windows line end; none of these may reach the map. Both URI schemes are taken and
  // kept as written.
  auto stores = portal::ParseStores(
      "# the plant's history\n"
      "plant = postgresql://kiv@db.example/kiv\n"
      "\n"
      "  lab=postgres:///lab?host=/run/postgresql  \r\n");
  EXPECT_EQ(stores, (portal::StoreMap{{"plant", "postgresql://kiv@db.example/kiv"},
                                      {"lab", "postgres:///lab?host=/run/postgresql"}}));
  EXPECT_TRUE(portal::ParseStores("").empty());
}

TEST(PortalStores, MalformedLinesAreRefusedByNumberWithoutTheirText) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{
           {"plant postgresql://u:secret@h/d", "line 1: expected NAME = URI"},
           {"ok = postgresql://h/d\n../x = postgresql://u:secret@h/d",
            "line 2: invalid database name"},
           {"plant = mysql://u:secret@h/d", "line 1: the URI must start with postgresql://"},
           {"plant = postgresql://h/a\nplant = postgresql://h/b",
            "line 2: the name is given twice"},
       }) {
    try {
      portal::ParseStores(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), kInvalidArgument);
      EXPECT_NE(error.Description().find(c.message), std::string::npos) << error.Description();
      // Where the URI carries a password, this word in the message would show that the line was
      // quoted.
      EXPECT_EQ(error.Description().find("secret"), std::string::npos);
    }
  }
}

TEST(PortalStores, AFileOthersCanReadIsReadWithAWarning) {
  PortalFixture portal({portal::Fixture::Empty});
  auto file = portal.DataFolder() / "stores";
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // it is read.
  std::ofstream(file) << "plant = postgresql://h/d\n";
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& line) { warnings.push_back(line); };
  // Set explicitly, because the mode of a new file depends on the umask. With 600 nobody else can
  // read it and no warning comes; with 644 there is one warning, and the store is read all the
  // same.
  chmod(file.c_str(), 0600);
  EXPECT_EQ(portal::ReadStoresFile(file, warn).size(), 1u);
  EXPECT_TRUE(warnings.empty());
  chmod(file.c_str(), 0644);
  EXPECT_EQ(portal::ReadStoresFile(file, warn).size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("can be read by others (mode 644)"), std::string::npos);
}

TEST(PortalStores, AStoreThatCannotBeReachedIsAStorageErrorWithoutTheSecret) {
  // Three ways to fail: a host folder that does not exist, an unknown option and a broken percent
  // escape. The last password is not spelled "secret", so the check for "se%zz" covers it.
  for (const char* uri :
       {"postgresql://kiv:secret@/kiv?host=/nonexistent-kiv-folder",
        "postgresql://kiv:secret@/kiv?secretoption=1", "postgresql://kiv:se%zzcret@/kiv"}) {
    try {
      portal::PostgresConnection connection(uri);
      ADD_FAILURE() << uri;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), portal::PortalError::kStorage);
      EXPECT_EQ(error.Description().find("secret"), std::string::npos) << error.Description();
      EXPECT_EQ(error.Description().find("se%zz"), std::string::npos) << error.Description();
    }
  }
}

class PostgresStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests may use portal_ without a
    // null check. The fixture is a pointer so that it is built only after this check.
    if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
    portal_ = std::make_unique<PortalFixture>();
  }

  // Another service on the same database, as a second daemon would be.
  std::shared_ptr<portal::KivPortalService> SecondDaemon(
      std::function<void(const std::string&)> log = {}) const {
    portal::PortalOptions options;
    // The same folder and the same store map lead to the same database, but through a service
    // object of its own, so whatever the two share must go through the server.
    options.dataFolder = portal_->DataFolder();
    options.postgresStores = portal_->Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    options.log = std::move(log);
    return portal::KivPortalService::Open(options);
  }

  // For tests that go past the service and connect to the server directly.
  std::string Uri() const { return portal_->Stores().postgres.at(portal_->Name()); }

  std::unique_ptr<PortalFixture> portal_;
};

TEST_F(PostgresStore, ConcurrentSavesOfTwoDaemonsAreAllKeptWhole) {
  auto first = portal_->Service();
  auto second = SecondDaemon();
  auto cs = portal_->ConnectionString();
  auto parent = ItemId(*first, cs, {"Demo Plant", "South Area"});
  auto base = portal_->AttributeId({"Templates", "Attribute catalogue"}, "Flow");
  ASSERT_GT(base, 0);
  constexpr int kThreads = 4, kSaves = 8;
  std::atomic<int> failures{0};
  // One list for each thread, so no lock is needed; they are read only after the threads are
  // joined.
  std::vector<std::pair<std::int32_t, std::size_t>> saved[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 save through the first service, 1 and 3 through the second, so saves meet
      // both within one service and between the two.
      auto& service = t % 2 == 0 ? *first : *second;
      for (int i = 0; i < kSaves; ++i) {
        // Errors must be caught here: an exception that leaves a thread's function ends the whole
        // test program.
        try {
          // Thread and save number make the names unique, for example "D2-5" for thread 2, save 5.
          saved[t].push_back(SaveItemWithTwoAttributes(
              service, cs, parent, base, "D" + std::to_string(t) + "-" + std::to_string(i)));
        } catch (const Error& error) {
          ++failures;
          ADD_FAILURE() << error.Description();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  std::int32_t level = parent;
  // The area has one child before the saves, so 1 + 4 * 8 = 33 are expected.
  EXPECT_EQ(first->Elements(cs, kivTypeItem, level)->StoredRowCount(),
            static_cast<std::size_t>(1 + kThreads * kSaves));
  for (const auto& list : saved) {
    for (auto [id, attributes] : list) {
      std::int32_t item = id;
      EXPECT_EQ(attributes, 2u);
      // Read through the second service, so items saved by the first must be visible there with
      // both attributes.
      EXPECT_EQ(second->Elements(cs, kivTypeAttribute, item)->StoredRowCount(), 2u) << id;
    }
  }
}

TEST_F(PostgresStore, TheLastAcknowledgedValueOfConcurrentWritersWins) {
  auto first = portal_->Service();
  auto second = SecondDaemon();
  auto cs = portal_->ConnectionString();
  auto setPoint = portal_->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Setpoint");
  ASSERT_GT(setPoint, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto& service = t % 2 == 0 ? *first : *second;
      for (int i = 0; i < 10; ++i) {
        // Each call gets its own copy, so the threads share no string.
        std::string myCs = cs;
        bool flag = false;
        // Each write has its own value, for example 307 for thread 3 in round 7. Which of them
        // ends up last is open, so none is checked.
        auto table = WriteTable(setPoint, std::to_string(t * 100 + i));
        // CommitData reports failure in the text it returns; an empty text means the write is
        // acknowledged.
        if (CStr(service.CommitData(myCs, flag, table)) != "") ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // One more write, acknowledged after all the others, is what both read.
  std::string myCs = cs;
  bool flag = false;
  auto table = WriteTable(setPoint, "4242");
  ASSERT_EQ(CStr(second->CommitData(myCs, flag, table)), "");
  // Read from the table itself, so that no service stands between the stored value and the check.
  portal::WithDatabase(portal_->Stores(), portal_->Name(), [&](portal::Connection& c) {
    auto& row = c.Prepare("SELECT value FROM single_values WHERE attribute_id = ?1");
    row.Bind(1, std::int64_t{setPoint});
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Text(0), "4242");
    row.Reset();
  });
}

TEST_F(PostgresStore, FailedLoginsAtOneDaemonSlowTheLoginDownAtTheOther) {
  auto first = portal_->Service();
  // The log function holds references to the list and the mutex, so both are declared before the
  // second service and outlive it.
  std::vector<std::string> lines;
  std::mutex mutex;
  auto second = SecondDaemon([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  // All failures happen at the first service; the second has seen none of them.
  for (int i = 0; i < 6; ++i) {
    auto wrong = portal_->ConnectionString("admin", "wrong-" + std::to_string(i));
    EXPECT_FALSE(CBool(first->TestConnection(wrong)));
  }
  auto right = portal_->ConnectionString();
  // Even the right password is refused, which the second service can only know from the shared
  // database.
  EXPECT_FALSE(CBool(second->TestConnection(right)));
  // Only the second service writes to this log, so the single line is its own refusal.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("too many failed attempts for this login"), std::string::npos);
}

TEST_F(PostgresStore, ADaemonRecoversFromConnectionsTheServerDropped) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  ASSERT_TRUE(CBool(service->TestConnection(cs)));
  {
    portal::PostgresConnection killer(Uri());
    // Ends each other session that has the same application name as this connection, and spares
    // its own, without which the statement could not finish.
    killer.Execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE application_name = current_setting('application_name')"
        " AND pid <> pg_backend_pid()");
  }
  // The call on a dropped connection may fail; the pool lends it no more.
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    try {
      std::string myCs = cs;
      std::int32_t top = -1;
      // All three top-level items must come back before the service counts as recovered; the loop
      // then stops early.
      if (service->Elements(myCs, kivTypeItem, top)->StoredRowCount() == 3) break;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), portal::PortalError::kStorage);
      ++failed;
    }
  }
  // One failure is the price of finding out that a connection is dead. A second one would mean
  // that the service went on using dropped connections.
  EXPECT_LE(failed, 1);
}

TEST_F(PostgresStore, InitRefusesAStoreThatHoldsADatabase) {
  portal::InitOptions options;
  options.adminPassword = "x";
  options.hashCost = portal::HashCost::Minimum;
  EXPECT_EQ(
      ErrorNumberOf([&] { portal::InitDatabase(portal_->Stores(), portal_->Name(), options); }),
      kInvalidArgument);
  // The failed init left the database as it was.
  auto cs = portal_->ConnectionString();
  // The old login still works, so the password "x" of the refused init was not stored. A new
  // service is used, so nothing remembered by the first can answer.
  EXPECT_TRUE(CBool(SecondDaemon()->TestConnection(cs)));
}

TEST_F(PostgresStore, ADatabaseOfANewerPortalOrNoneIsRefused) {
  {
    portal::PostgresConnection connection(Uri());
    // The version is asked for by engine, since CurrentSchemaVersion takes the engine as an
    // argument.
    EXPECT_EQ(portal::SchemaVersion(connection),
              portal::CurrentSchemaVersion(portal::Engine::Postgres));
    // A version above the current one, set over a raw connection that closes with its block,
    // before the store is opened.
    connection.Execute("UPDATE kiv_schema SET version = 99");
  }
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::OpenPostgres(Uri()); }),
            portal::PortalError::kStorage);
  {
    portal::PostgresConnection connection(Uri());
    connection.Execute("DROP TABLE kiv_schema");
  }
  // Without the version table the store counts as holding no database at all, although its other
  // tables are still there; hence a different error from the one for a newer version.
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::OpenPostgres(Uri()); }),
            portal::PortalError::kUnknownDatabase);
}

}  // namespace
}  // namespace kiv::testing
