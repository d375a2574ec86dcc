// The stores configuration, and what a PostgreSQL store adds: several
// services (daemons) on one database, sharing the login back-off and
// keeping every acknowledged save; init and the schema version. The tests
// that need a cluster run where CTest starts one (tests/postgres).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "database.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "postgres.hpp"
#include "postgres_uri.hpp"
#include "stores.hpp"
#include "support/portal_fixture.hpp"

// libpqxx 6.4 leaks the libpq result of a statement whose connection the
// server dropped (ADaemonRecoversFromConnectionsTheServerDropped makes it
// happen): LeakSanitizer is told to pass over that one allocation site of
// the library.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its exact name, so it needs C linkage. Each line of
  // the text is one suppression, and a leak is passed over when a function in its allocation stack
  // matches the pattern.
  return "leak:PQmakeEmptyPGresult\n";
}

namespace kiv::testing {
namespace {

using portal::PortalError::kInvalidArgument;

// The comment line and the blank line give no entry. Blanks around the name and the URI go, as
// does the carriage return of a Windows line end. A line is split at its first equals sign, so the
// one in host= stays part of the URI, and both spellings of the scheme are accepted.
TEST(PortalStores, LinesMapNamesToPostgresUris) {
  auto stores = portal::ParseStores(
      "# the plant's history\n"
      "plant = postgresql://kiv@db.example/kiv\n"
      "\n"
      "  lab=postgres:///lab?host=/run/postgresql  \r\n");
  EXPECT_EQ(stores, (portal::StoreMap{{"plant", "postgresql://kiv@db.example/kiv"},
                                      {"lab", "postgres:///lab?host=/run/postgresql"}}));
  EXPECT_TRUE(portal::ParseStores("").empty());
}

// The password stands in the text of the refused line in three of the cases, so a message that
// quoted the line would give it away. The second and fourth cases begin with a good line, which
// shows that lines are counted from 1 and that the number is the refused line's own.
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
      // Reached when the parser accepts the text: without it a case that throws nothing would pass
      // unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), kInvalidArgument);
      EXPECT_NE(error.Description().find(c.message), std::string::npos) << error.Description();
      EXPECT_EQ(error.Description().find("secret"), std::string::npos);
    }
  }
}

TEST(PortalStores, AFileOthersCanReadIsReadWithAWarning) {
  PortalFixture portal({portal::Fixture::Empty});
  auto file = portal.DataFolder() / "stores";
  std::ofstream(file) << "plant = postgresql://h/d\n";
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& line) { warnings.push_back(line); };
  // The mode the stream gave the new file depends on the process's umask, so it is set outright
  // before the quiet case is checked.
  chmod(file.c_str(), 0600);
  EXPECT_EQ(portal::ReadStoresFile(file, warn).size(), 1u);
  EXPECT_TRUE(warnings.empty());
  chmod(file.c_str(), 0644);
  // The warning does not stop the read: the one store is still returned.
  EXPECT_EQ(portal::ReadStoresFile(file, warn).size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("can be read by others (mode 644)"), std::string::npos);
}

TEST(PortalStores, AStoreThatCannotBeReachedIsAStorageErrorWithoutTheSecret) {
  // Three ways to fail: a socket folder that does not exist, an option libpq does not know, and a
  // broken percent escape in the password. In the last two libpq's own message can quote the part
  // it rejects, so passing that message on unchanged would show it.
  for (const char* uri :
       {"postgresql://kiv:secret@/kiv?host=/nonexistent-kiv-folder",
        "postgresql://kiv:secret@/kiv?secretoption=1", "postgresql://kiv:se%zzcret@/kiv"}) {
    try {
      portal::PostgresConnection connection(uri);
      ADD_FAILURE() << uri;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), portal::PortalError::kStorage);
      EXPECT_EQ(error.Description().find("secret"), std::string::npos) << error.Description();
      // The broken password does not contain the plain word, so it needs a search of its own.
      EXPECT_EQ(error.Description().find("se%zz"), std::string::npos) << error.Description();
    }
  }
}

TEST(PortalStores, UrisGetTheDaemonsConnectionSettingsUnlessTheyNameTheirOwn) {
  // The order matters, since the expected strings are compared whole: settings are appended in
  // this sequence, leaving out those already given.
  const std::string added =
      "target_session_attrs=read-write&connect_timeout=5&keepalives_idle=10"
      "&keepalives_interval=3&keepalives_count=3&tcp_user_timeout=20000";
  auto spaced = added;
  // The same settings for the keyword form of a connection string, where blanks separate them
  // instead of ampersands.
  for (auto& c : spaced) c = c == '&' ? ' ' : c;
  struct Case {
    std::string uri, expected;
  };
  // The separator follows from what is there: a question mark when the URI has no query, an
  // ampersand when it has one, a blank in the keyword form, and nothing before the first setting
  // of an empty string. In the keyword case with blanks around the equals sign, the timeout and
  // the session setting still count as named, so the expected addition starts at keepalives_idle.
  for (const auto& c : std::vector<Case>{
           {"postgresql://db/kiv", "postgresql://db/kiv?" + added},
           {"postgres://a:5432,b:5432/kiv?sslmode=verify-full",
            "postgres://a:5432,b:5432/kiv?sslmode=verify-full&" + added},
           // Settings the URI names stay as they are, wherever they stand.
           {"postgresql:///kiv?host=/run/a,/run/b&target_session_attrs=any&connect_timeout=2"
            "&keepalives_idle=1&keepalives_interval=1&keepalives_count=1&tcp_user_timeout=1",
            "postgresql:///kiv?host=/run/a,/run/b&target_session_attrs=any&connect_timeout=2"
            "&keepalives_idle=1&keepalives_interval=1&keepalives_count=1&tcp_user_timeout=1"},
           // A key's name inside another value or key is not the key.
           {"postgresql://db/kiv?application_name=my_connect_timeout=9",
            "postgresql://db/kiv?application_name=my_connect_timeout=9&" + added},
           {"host=db dbname=kiv", "host=db dbname=kiv " + spaced},
           {"host=db connect_timeout = 7 target_session_attrs=primary",
            "host=db connect_timeout = 7 target_session_attrs=primary " +
                spaced.substr(spaced.find("keepalives_idle"))},
           {"", spaced},
       }) {
    EXPECT_EQ(portal::WithStoreDefaults(c.uri), c.expected) << c.uri;
  }
}

TEST(PortalStores, AStoreWithNoServerIsUnavailableAndOneThatRefusesTheLoginIsNot) {
  // A closed socket folder, and two: every host of the list is tried, and
  // each one's answer is given.
  for (auto [uri, last] : std::vector<std::pair<const char*, const char*>>{
           {"postgresql://kiv@/kiv?host=/nonexistent-kiv-folder", "/nonexistent-kiv-folder/"},
           {"postgresql://kiv@/kiv?host=/nonexistent-kiv-a,/nonexistent-kiv-b",
            "/nonexistent-kiv-b/"}}) {
    try {
      portal::PostgresConnection connection(uri);
      ADD_FAILURE() << uri;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), portal::PortalError::kStorage);
      // Searching backwards from position 0 can match just at the start, so this checks that the
      // description begins with the prefix.
      EXPECT_EQ(error.Description().rfind("portal store unavailable: ", 0), 0u)
          << error.Description();
      // For the list of two folders this is the second one, so finding it shows that the
      // connection did not give up after the first.
      EXPECT_NE(error.Description().find(last), std::string::npos) << error.Description();
    }
  }
  // What follows needs a server that answers and turns the login down. Without the cluster the
  // test ends here, with the first half checked.
  if (!TestingOnPostgres()) return;
  PortalFixture portal;
  auto uri = portal.Stores().postgres.at(portal.Name());
  // The user name is swapped by cutting the URI around these four characters: what precedes them,
  // then the unknown role with its own at sign, then the rest from four characters on. Host and
  // database stay the same, so the role is the one thing that can be refused.
  auto at = uri.find("kiv@");
  ASSERT_NE(at, std::string::npos) << "the test cluster's URI names the user kiv";
  try {
    portal::PostgresConnection connection(uri.substr(0, at) + "nobody-kiv-test@" +
                                          uri.substr(at + 4));
    ADD_FAILURE() << "an unknown role connected";
  } catch (const Error& error) {
    // A server that refuses a login is reachable, and its error must not carry the wording that
    // callers take for an outage.
    EXPECT_EQ(error.Description().find("portal store unavailable"), std::string::npos)
        << error.Description();
  }
}

// Runs each test on a fresh fixture database in the cluster. A test reaches it through the
// fixture's own service, through a second service opened on the same store, and through direct
// connections that hold locks, end sessions or read back what was committed.
class PostgresStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so the bodies and the helpers below can rely on
    // portal_ being set.
    if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
    portal_ = std::make_unique<PortalFixture>();
  }

  // Another service on the same database, as a second daemon would be.
  std::shared_ptr<portal::KivPortalService> SecondDaemon(
      std::function<void(const std::string&)> log = {}) const {
    // The second service shares the data folder and the stores with the fixture's but is a
    // separate object, so what the two agree on has to come from those. The lowest hash cost keeps
    // its logins quick.
    portal::PortalOptions options;
    options.dataFolder = portal_->DataFolder();
    options.postgresStores = portal_->Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    options.log = std::move(log);
    return portal::KivPortalService::Open(options);
  }

  std::string Uri() const { return portal_->Stores().postgres.at(portal_->Name()); }

  // The outcome of call while another writer's change (the statements of
  // change, begun and not committed) is held open: the call starts, comes
  // to wait for one of the change's locks (or ends without), and then the
  // change commits. The outcome is call's, or "error N: description".
  // endTheWaiter: the server ends the waiting session first, as a restart
  // or a fail-over would.
  std::string WhileAChangeIsHeld(const std::vector<std::string>& change,
                                 const std::function<std::string()>& call,
                                 bool endTheWaiter = false) const {
    // The change is begun and its statements have run before the call starts, so the call cannot
    // slip in ahead of the locks.
    portal::PostgresConnection writer(Uri());
    writer.Execute("BEGIN");
    for (const auto& sql : change) writer.Execute(sql);
    // The call needs its own thread: it blocks on a lock that this thread releases further down.
    // Errors become text here, so that a test can compare a result and a failure in the same way.
    auto outcome = std::async(std::launch::async, [&]() -> std::string {
      try {
        return call();
      } catch (const Error& error) {
        return "error " + std::to_string(error.Number()) + ": " + error.Description();
      }
    });
    portal::PostgresConnection watcher(Uri());
    // Polls every 5 milliseconds until the call has finished or a session is seen waiting. A call
    // that takes none of the locks ends the loop by finishing, so the helper does not hang on it.
    while (outcome.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
      // The view lists the sessions of the whole cluster. Those with this connection's application
      // name are counted, which takes in the services' sessions and leaves out programs that use
      // another name.
      auto& waiting = watcher.Prepare(
          "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
          " AND application_name = current_setting('application_name')");
      // A count without grouping gives exactly one row, so the result of the step needs no check.
      waiting.Step();
      bool waits = waiting.Int(0) > 0;
      waiting.Reset();
      if (waits) {
        // The session is ended while the writer still holds its lock. After the commit there would
        // be no waiting session left to find.
        if (endTheWaiter) {
          watcher.Execute(
              "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE wait_event_type ="
              " 'Lock' AND application_name = current_setting('application_name')");
        }
        break;
      }
    }
    // Releases the locks, so the waiting call goes on and sees the change as committed. It must
    // come before the get, which would otherwise wait for a call that waits for this commit.
    writer.Execute("COMMIT");
    return outcome.get();
  }

  // One value of the fixture's database.
  std::string Query(const std::string& sql) const {
    // A connection of its own sees what has been committed, whatever a service may hold in memory.
    // Values come back as text, so a count of none is "0", while "(none)" means that the query
    // gave no row.
    portal::PostgresConnection connection(Uri());
    auto& row = connection.Prepare(sql);
    return row.Step() ? row.Text(0) : std::string("(none)");
  }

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
  // One list for each thread, so the threads can append without a lock; the lists are read after
  // the join.
  std::vector<std::pair<std::int32_t, std::size_t>> saved[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      // Even threads save through the first daemon and odd ones through the second, so saves under
      // one parent compete both within a daemon and between the two.
      auto& service = t % 2 == 0 ? *first : *second;
      for (int i = 0; i < kSaves; ++i) {
        try {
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
  // Four threads with eight saves each make 32 items, and the list holds one row besides them: 33
  // in all. A lost save would lower the count and a doubled one would raise it.
  EXPECT_EQ(first->Elements(cs, kivTypeItem, level)->StoredRowCount(),
            static_cast<std::size_t>(1 + kThreads * kSaves));
  for (const auto& list : saved) {
    for (auto [id, attributes] : list) {
      std::int32_t item = id;
      EXPECT_EQ(attributes, 2u);
      // Read through the second daemon, although half of the items were saved through the first:
      // each daemon must see the other's saves.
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
        std::string myCs = cs;
        bool flag = false;
        // The values run from 0 to 309 (thread 3, write 9), so the 4242 written at the end cannot
        // be mistaken for one of them.
        auto table = WriteTable(setPoint, std::to_string(t * 100 + i));
        // CommitData answers with an empty text on success and with the error's text otherwise, so
        // a failed write shows in the answer without an exception.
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
  // Reads the stored row itself, so the check does not depend on what either service would answer.
  portal::WithDatabase(portal_->Stores(), portal_->Name(), [&](portal::Connection& c) {
    auto& row = c.Prepare("SELECT value FROM single_values WHERE attribute_id = ?1");
    row.Bind(1, std::int64_t{setPoint});
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Text(0), "4242");
    row.Reset();
  });
}

// A copy of a base attribute is the base as one commit left it, never its
// name from before a concurrent change and its parameters from after it.
// The writer holds the base's row as a save of it would, and more firmly,
// so that a copy that did not lock the base before reading it would have to
// wait between reading the name and copying the parameters.
TEST_F(PostgresStore, ACopyOfABaseChangedMeanwhileIsTheBaseAsCommitted) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  auto parent = portal_->ItemId({"Demo Plant", "North Area"});
  auto base = std::to_string(portal_->AttributeId({"Templates", "Attribute catalogue"}, "Flow"));
  auto parameters = Query("SELECT count(*) FROM parameters WHERE attribute_id = " + base);
  // With no parameters the comparison at the end would be 0 with 0 and prove nothing.
  ASSERT_NE(parameters, "0");
  std::int32_t id = 0;
  // The save is held up by the lock on the base and goes on after the commit. The new name
  // together with as many changed parameters as the base had shows that both were read after it;
  // an old name or a smaller count would be a mixed copy.
  auto outcome =
      WhileAChangeIsHeld({"SELECT 1 FROM attributes WHERE id = " + base + " FOR UPDATE",
                          "UPDATE attributes SET name = 'Renamed' WHERE id = " + base,
                          "UPDATE parameters SET value = 'changed' WHERE attribute_id = " + base},
                         [&] {
                           std::string myCs = cs, name = "Copy", description;
                           std::int32_t icon = 0;
                           TextList permissions{""}, attributes{base + ",,,0"}, empty{""};
                           Variant ids;
                           service->SaveItem(myCs, id, parent, 32, icon, name, description,
                                             permissions, attributes, empty, empty, ids);
                           return std::string();
                         });
  ASSERT_EQ(outcome, "");
  auto copy = "(SELECT id FROM attributes WHERE item_id = " + std::to_string(id) + ")";
  EXPECT_EQ(Query("SELECT name FROM attributes WHERE item_id = " + std::to_string(id)), "Renamed");
  EXPECT_EQ(
      Query("SELECT count(*) FROM parameters WHERE value = 'changed' AND attribute_id = " + copy),
      parameters);
}

// A change that needs an element waits for a concurrent delete of it and
// then answers that it is gone, with nothing of it kept (not a foreign-key
// failure, and not a success that changed nothing).
TEST_F(PostgresStore, AChangeOfAnElementDeletedMeanwhileFindsItGone) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  auto north = portal_->ItemId({"Demo Plant", "North Area"});
  auto flow = portal_->AttributeId({"Templates", "Attribute catalogue"}, "Flow");
  auto setPoint = portal_->AttributeId({"Templates", "Attribute catalogue"}, "Setpoint");
  auto nothingNamed = [&](const std::string& name) {
    return Query("SELECT count(*) FROM items WHERE name = '" + name + "'") == "0";
  };
  // The saved items have two attributes each; the lower id picks one of them reliably.
  auto attributeOf = [&](std::int32_t item) {
    return static_cast<std::int32_t>(
        std::stoi(Query("SELECT min(id) FROM attributes WHERE item_id = " + std::to_string(item))));
  };
  struct Case {
    const char* what;
    std::string deleted;  // the DELETE the other writer holds
    std::function<std::string()> call;
    const char* answer;
    std::function<bool()> nothingKept;
  };
  // Each case gets a target of its own, made before the first delete, so no case depends on what
  // an earlier one removed.
  auto parent = SaveItemWithTwoAttributes(*service, cs, north, flow, "Doomed parent").first;
  auto item = SaveItemWithTwoAttributes(*service, cs, north, flow, "Doomed item").first;
  auto base =
      attributeOf(SaveItemWithTwoAttributes(*service, cs, north, flow, "Doomed base").first);
  auto value =
      attributeOf(SaveItemWithTwoAttributes(*service, cs, north, setPoint, "Doomed value").first);
  std::vector<Case> cases{
      {"a save under a deleted parent", "DELETE FROM items WHERE id = " + std::to_string(parent),
       [&] {
         SaveItemWithTwoAttributes(*service, cs, parent, flow, "Orphan");
         return std::string();
       },
       "No such parent item", [&] { return nothingNamed("Orphan"); }},
      {"a copy of a deleted base", "DELETE FROM attributes WHERE id = " + std::to_string(base),
       [&] {
         SaveItemWithTwoAttributes(*service, cs, north, base, "Copy of nothing");
         return std::string();
       },
       "No such base attribute", [&] { return nothingNamed("Copy of nothing"); }},
      {"an update of a deleted item", "DELETE FROM items WHERE id = " + std::to_string(item),
       [&] {
         std::string myCs = cs, name = "Renamed item", description;
         std::int32_t id = item;
         service->UpdateItem(myCs, id, name, description);
         return std::string();
       },
       "No such item", [&] { return nothingNamed("Renamed item"); }},
      {"a value of a deleted attribute",
       "DELETE FROM attributes WHERE id = " + std::to_string(value),
       [&] {
         std::string myCs = cs;
         bool flag = false;
         auto table = WriteTable(value, "1.5");
         // This call returns its error as text where the other three throw. The helper turns those
         // into text as well, so one search of the outcome serves all four.
         return CStr(service->CommitData(myCs, flag, table));
       },
       "No such attribute",
       [&] {
         return Query("SELECT count(*) FROM single_values WHERE attribute_id = " +
                      std::to_string(value)) == "0";
       }},
  };
  for (const auto& c : cases) {
    auto outcome = WhileAChangeIsHeld({c.deleted}, c.call);
    EXPECT_NE(outcome.find(c.answer), std::string::npos) << c.what << ": " << outcome;
    EXPECT_TRUE(c.nothingKept()) << c.what;
  }
}

TEST_F(PostgresStore, FailedLoginsAtOneDaemonSlowTheLoginDownAtTheOther) {
  auto first = portal_->Service();
  std::vector<std::string> lines;
  std::mutex mutex;
  auto second = SecondDaemon([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  // The wrong passwords differ from one another, and all of them go to the first daemon. The
  // second has seen no failure of its own when the right password is tried there.
  for (int i = 0; i < 6; ++i) {
    auto wrong = portal_->ConnectionString("admin", "wrong-" + std::to_string(i));
    EXPECT_FALSE(CBool(first->TestConnection(wrong)));
  }
  auto right = portal_->ConnectionString();
  // The password is right, so a refusal can come just from failures that the second daemon read
  // from the shared database. This has to follow the failures at once, as the delay runs out with
  // time.
  EXPECT_FALSE(CBool(second->TestConnection(right)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("too many failed attempts for this login"), std::string::npos);
}

TEST_F(PostgresStore, ADaemonRecoversFromConnectionsTheServerDropped) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  // A first successful call leaves the service with a connection for the server to drop.
  ASSERT_TRUE(CBool(service->TestConnection(cs)));
  {
    // Ends the other sessions with this application name but spares its own, which would otherwise
    // break off the statement. The block closes the connection before the service is tried again.
    portal::PostgresConnection killer(Uri());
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
      if (service->Elements(myCs, kivTypeItem, top)->StoredRowCount() == 3) break;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), portal::PortalError::kStorage);
      ++failed;
    }
  }
  // One failed call is allowed, for the connection that was dropped unnoticed. A second failure
  // would mean that a dead connection was lent out again.
  EXPECT_LE(failed, 1);
}

TEST_F(PostgresStore, AReadOrSaveWhoseSessionTheServerEndsRunsAgainOnANewConnection) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  auto parent = ItemId(*service, cs, {"Demo Plant", "South Area"});
  auto base = portal_->AttributeId({"Templates", "Attribute catalogue"}, "Flow");
  // This table lock conflicts even with a plain SELECT. Row locks would hold up the save but let
  // the read pass, and then there would be no waiting session to end.
  const std::vector<std::string> lock{"LOCK TABLE items IN ACCESS EXCLUSIVE MODE"};
  auto read = WhileAChangeIsHeld(
      lock,
      [&] {
        std::int32_t top = -1;
        return std::to_string(service->Elements(cs, kivTypeItem, top)->StoredRowCount());
      },
      true);
  // The caller gets the full answer and no error, although the session that first ran the read was
  // ended: the read was repeated on another connection.
  EXPECT_EQ(read, "3");
  auto save = WhileAChangeIsHeld(
      lock,
      [&] {
        return std::to_string(
            SaveItemWithTwoAttributes(*service, cs, parent, base, "Ended once").second);
      },
      true);
  EXPECT_EQ(save, "2");
  // The repeated save must not add to a first one: exactly one item has the name.
  EXPECT_EQ(Query("SELECT count(*) FROM items WHERE name = 'Ended once'"), "1");
}

TEST_F(PostgresStore, SavesWhoseSessionsTheServerKeepsEndingAreWholeOrAbsentNeverDoubled) {
  auto service = portal_->Service();
  auto cs = portal_->ConnectionString();
  auto parent = ItemId(*service, cs, {"Demo Plant", "South Area"});
  auto base = portal_->AttributeId({"Templates", "Attribute catalogue"}, "Flow");
  constexpr int kThreads = 4, kSaves = 12;
  std::atomic<bool> saving{true};
  // Ends the service's sessions again and again while the saves run, so the cut can fall at
  // different points of a save, its commit included.
  std::thread ender([&] {
    portal::PostgresConnection killer(Uri());
    while (saving) {
      killer.Execute(
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
          " WHERE application_name = current_setting('application_name')"
          " AND pid <> pg_backend_pid()");
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::vector<std::string> otherErrors;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        auto name = "E" + std::to_string(t) + "-" + std::to_string(i);
        try {
          SaveItemWithTwoAttributes(*service, cs, parent, base, name);
          std::lock_guard guard(mutex);
          acknowledged.push_back(name);
        } catch (const Error& error) {
          // An outage leaves it open whether the save was committed, so the name is not recorded
          // as acknowledged. Such an item may be present or absent, but the queries below still
          // require it to be whole and single.
          if (error.Description().rfind("portal store unavailable", 0) == 0) continue;
          std::lock_guard guard(mutex);
          otherErrors.push_back(error.Description());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The savers have finished by now, so every save ran under the threat of being cut. The ender
  // must be stopped and joined before the queries, whose own connections it would end too.
  saving = false;
  ender.join();
  // The text after the check is evaluated when the check fails, so front is not called on an empty
  // list.
  EXPECT_TRUE(otherErrors.empty()) << otherErrors.front();
  // With nothing acknowledged, the loop at the end would have nothing to check.
  EXPECT_FALSE(acknowledged.empty());
  // With no doubled name the aggregate is NULL in a single row, which reads as an empty text and
  // not as "(none)". Otherwise the failure lists the doubled names.
  EXPECT_EQ(Query("SELECT string_agg(name, ' ') FROM (SELECT name FROM items WHERE name LIKE"
                  " 'E%-%' GROUP BY name HAVING count(*) > 1) doubled"),
            "");
  EXPECT_EQ(Query("SELECT count(*) FROM items i WHERE i.name LIKE 'E%-%' AND"
                  " (SELECT count(*) FROM attributes a WHERE a.item_id = i.id) <> 2"),
            "0");
  for (const auto& name : acknowledged) {
    EXPECT_EQ(Query("SELECT count(*) FROM items WHERE name = '" + name + "'"), "1") << name;
  }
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
  // A newly opened service still accepts the fixture's administrator password, so the refused init
  // did not put its own in place.
  EXPECT_TRUE(CBool(SecondDaemon()->TestConnection(cs)));
}

TEST_F(PostgresStore, ADatabaseOfANewerPortalOrNoneIsRefused) {
  {
    portal::PostgresConnection connection(Uri());
    EXPECT_EQ(portal::SchemaVersion(connection),
              portal::CurrentSchemaVersion(portal::Engine::Postgres));
    // A direct connection does not check the schema version, which is why the test can change the
    // table here and drop it below, after the store has stopped opening.
    connection.Execute("UPDATE kiv_schema SET version = 99");
  }
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::OpenPostgres(Uri()); }),
            portal::PortalError::kStorage);
  {
    portal::PostgresConnection connection(Uri());
    connection.Execute("DROP TABLE kiv_schema");
  }
  // Without the version table the store counts as holding no portal database, which is a different
  // error from a version that is too new.
  EXPECT_EQ(ErrorNumberOf([&] { portal::Database::OpenPostgres(Uri()); }),
            portal::PortalError::kUnknownDatabase);
}

}  // namespace
}  // namespace kiv::testing
