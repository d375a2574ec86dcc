// Crash consistency of the daemon: kiv-portal serve is killed with SIGKILL
// while clients save items (an item with three attributes in one save) and
// write single values at once; then the database must pass SQLite's
// integrity check, every saved item must be whole, and every acknowledged
// save and write must be there. A few short rounds on the same folder, so
// that each restart also recovers the log the last kill left behind, with
// both durability settings.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"
#include "support/tables.hpp"

namespace kiv::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRounds = 4;
constexpr int kSavers = 2;
constexpr int kWriters = 2;
constexpr int kAttributesPerSave = 3;

// kiv-portal serve on a free port of 127.0.0.1, killed with SIGKILL.
class Daemon {
 public:
  Daemon(const std::filesystem::path& folder, const char* durability) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(KIV_PORTAL_PROGRAM, KIV_PORTAL_PROGRAM, "serve", "--data", folder.c_str(), "--listen",
            "127.0.0.1", "--port", "0", "--hash-cost", "min", "--durability", durability,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    output_ = out[0];
    port_ = ReadPort();
  }
  ~Daemon() {
    Kill();
    close(output_);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // The port of "listening on 127.0.0.1:PORT", or 0 after 10 s without it.
  int ReadPort() {
    std::string text;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    const std::string prefix = "listening on 127.0.0.1:";
    while (Clock::now() < deadline) {
      auto end = text.find('\n', text.find(prefix));
      if (text.find(prefix) != std::string::npos && end != std::string::npos) {
        return std::stoi(text.substr(text.find(prefix) + prefix.size()));
      }
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      auto got = read(output_, buffer, sizeof(buffer));
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// What the clients were told was stored.
struct Acknowledged {
  std::mutex mutex;
  std::vector<std::int32_t> items;
  std::vector<std::int64_t> lastWrite = std::vector<std::int64_t>(kWriters, 0);
  std::atomic<int> saves{0};
  std::atomic<int> writes{0};
};

class CrashConsistency : public ::testing::Test {
 protected:
  CrashConsistency() {
    auto& service = *portal_.Service();
    auto cs = portal_.ConnectionString();
    base_ = portal_.AttributeId({"Templates", "Attribute catalogue"}, "Setpoint");
    // The writers' single-value attributes, on an item of their own.
    auto ids = Save(service, cs, -1, "Written", kWriters);
    for (const auto& id : *ids.Get<VariantArray>()) written_.push_back(CLng(id));
  }

  // Saves an item with `attributes` attributes made from the set point
  // template under parent; answers the new attribute IDs.
  Variant Save(PortalService& service, std::string cs, std::int32_t parent, std::string name,
               int attributes, std::int32_t* itemId = nullptr) {
    std::int32_t id = 0, icon = 0;
    std::string description;
    TextList itemPermissions{""}, list, parameters{""}, attributePermissions{""};
    for (int a = 0; a < attributes; ++a) {
      list.push_back(std::to_string(base_) + ",A" + std::to_string(a) + ",,0");
    }
    Variant ids;
    service.SaveItem(cs, id, parent, 32, icon, name, description, itemPermissions, list, parameters,
                     attributePermissions, ids);
    if (itemId) *itemId = id;
    return ids;
  }

  // Saves and writes through the daemon from several clients until it dies.
  void Load(const Daemon& daemon, std::int32_t parent, int round, Acknowledged& acknowledged) {
    auto remoting = CreateHttpRemoting();
    remoting->Timeout(5000);
    std::vector<std::thread> clients;
    for (int s = 0; s < kSavers; ++s) {
      clients.emplace_back([&, s,
                            proxy = remoting->CreateObject("KivPortal.KivData", daemon.Address())] {
        try {
          for (int n = 0;; ++n) {
            std::int32_t id = 0;
            auto name =
                "r" + std::to_string(round) + "-s" + std::to_string(s) + "-" + std::to_string(n);
            Save(*proxy, portal_.ConnectionString(), parent, name, kAttributesPerSave, &id);
            std::lock_guard lock(acknowledged.mutex);
            acknowledged.items.push_back(id);
            ++acknowledged.saves;
          }
        } catch (const std::exception&) {  // the daemon is gone
        }
      });
    }
    for (int w = 0; w < kWriters; ++w) {
      clients.emplace_back(
          [&, w, proxy = remoting->CreateObject("KivPortal.KivData", daemon.Address())] {
            try {
              for (std::int64_t n = acknowledged.lastWrite[w] + 1;; ++n) {
                auto cs = portal_.ConnectionString();
                bool flag = false;
                auto table = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                                       {{Variant(written_[w]), std::to_string(n)}});
                if (CStr(proxy->CommitData(cs, flag, table)) != "") return;
                std::lock_guard lock(acknowledged.mutex);
                acknowledged.lastWrite[w] = n;
                ++acknowledged.writes;
              }
            } catch (const std::exception&) {
            }
          });
    }
    for (auto& client : clients) client.join();
  }

  // Checks the database file after a kill: all rounds so far.
  void Check(const Acknowledged& acknowledged) {
    portal::SqliteConnection connection(portal_.DataFolder() / "plant.kivdb", false);
    auto& integrity = connection.Prepare("PRAGMA integrity_check");
    ASSERT_TRUE(integrity.Step());
    EXPECT_EQ(integrity.Text(0), "ok");
    integrity.Reset();
    auto& foreignKeys = connection.Prepare("PRAGMA foreign_key_check");
    EXPECT_FALSE(foreignKeys.Step()) << "a row refers to nothing";
    foreignKeys.Reset();

    // Every item saved in any round, acknowledged or not, is whole.
    std::vector<std::int32_t> stored;
    auto& items = connection.Prepare(
        "SELECT i.id, (SELECT count(*) FROM attributes a WHERE a.item_id = i.id) "
        "FROM items i JOIN items r ON r.id = i.parent_id "
        "WHERE r.parent_id IS NULL AND r.name LIKE 'Round %'");
    while (items.Step()) {
      stored.push_back(static_cast<std::int32_t>(items.Int(0)));
      EXPECT_EQ(items.Int(1), kAttributesPerSave) << "item " << items.Int(0) << " is half-saved";
    }
    items.Reset();
    for (auto id : acknowledged.items) {
      EXPECT_NE(std::find(stored.begin(), stored.end(), id), stored.end())
          << "acknowledged item " << id << " is lost";
    }
    // Each writer's value is its last acknowledged one or the one in flight.
    auto& value = connection.Prepare("SELECT value FROM single_values WHERE attribute_id = ?1");
    for (int w = 0; w < kWriters; ++w) {
      auto last = acknowledged.lastWrite[w];
      value.Start().Bind(1, std::int64_t{written_[w]});
      if (!value.Step()) {
        EXPECT_EQ(last, 0) << "writer " << w << " lost its writes";
        continue;
      }
      auto stored = static_cast<std::int64_t>(std::stod(value.Text(0)));
      EXPECT_TRUE(stored == last || stored == last + 1)
          << "writer " << w << ": stored " << stored << ", acknowledged " << last;
    }
    value.Reset();
  }

  PortalFixture portal_;
  std::int32_t base_ = 0;
  std::vector<std::int32_t> written_;
};

TEST_F(CrashConsistency, KilledUnderLoadTheDatabaseKeepsWholeSavesAndAcknowledgedWrites) {
  std::mt19937 random(std::random_device{}());
  Acknowledged acknowledged;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const char* durability = round % 2 ? "full" : "normal";
    std::int32_t parent = 0;
    Save(*portal_.Service(), portal_.ConnectionString(), -1, "Round " + std::to_string(round), 0,
         &parent);
    Daemon daemon(portal_.DataFolder(), durability);
    ASSERT_GT(daemon.Port(), 0) << "the daemon did not start";
    int savesBefore = acknowledged.saves, writesBefore = acknowledged.writes;
    std::thread load([&] { Load(daemon, parent, round, acknowledged); });
    // Kill it at a random moment once both kinds of change have gone through.
    auto start = Clock::now();
    auto after = milliseconds(std::uniform_int_distribution<int>(150, 500)(random));
    while (Clock::now() - start < std::chrono::seconds(10) &&
           (Clock::now() - start < after || acknowledged.saves - savesBefore < 3 ||
            acknowledged.writes - writesBefore < 3)) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    daemon.Kill();
    load.join();
    std::cout << "round " << round << " (" << durability
              << "): " << acknowledged.saves - savesBefore << " saves and "
              << acknowledged.writes - writesBefore << " writes acknowledged before the kill\n";
    EXPECT_GE(acknowledged.saves - savesBefore, 3);
    EXPECT_GE(acknowledged.writes - writesBefore, 3);
    Check(acknowledged);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kiv::testing
