// Crash consistency of the daemon: kiv-portal serve is killed with SIGKILL
// while clients save items (an item with three attributes in one save) and
// write single values at once; then the database must pass SQLite's
// integrity check, every saved item must be whole, and every acknowledged
// save and write must be there. A few short rounds on the same folder, so
// that each restart also recovers the log the last kill left behind, with
// both durability settings. The same check must catch a daemon whose saves
// are not atomic (split_save_portal.cpp).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash/changes.hpp"
#include "crash/child_process.hpp"
#include "kiv/transport.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRounds = 4;
constexpr int kSavers = 2;
constexpr int kWriters = 2;

// A daemon program on a free port of 127.0.0.1 (it prints "listening on
// 127.0.0.1:PORT"), killed with SIGKILL.
class Daemon {
 public:
  explicit Daemon(std::vector<std::string> command) : process_(std::move(command)) {
    port_ = ReadPort();
  }

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  void Kill() { process_.Kill(); }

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
      pollfd ready{process_.Output(), POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      auto got = read(process_.Output(), buffer, sizeof(buffer));
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
  }

  ChildProcess process_;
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

  Variant Save(PortalService& service, std::string cs, std::int32_t parent, std::string name,
               int attributes, std::int32_t* itemId = nullptr) {
    return SaveItemFrom(service, std::move(cs), base_, parent, std::move(name), attributes, itemId);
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
                if (!WriteNumber(*proxy, portal_.ConnectionString(), written_[w], n)) return;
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

  // What is wrong with the database file after a kill, all rounds so far;
  // empty when nothing is.
  std::vector<std::string> Problems(const Acknowledged& acknowledged) {
    portal::SqliteConnection connection(portal_.DataFolder() / "plant.kivdb", false);
    // Every item saved in any round, acknowledged or not, is whole.
    std::vector<std::int32_t> stored;
    auto problems = StructureProblems(connection, stored);
    for (auto id : acknowledged.items) {
      if (std::find(stored.begin(), stored.end(), id) == stored.end()) {
        problems.push_back("acknowledged item " + std::to_string(id) + " is lost");
      }
    }
    // Each writer's value is its last acknowledged one or the one in flight.
    for (int w = 0; w < kWriters; ++w) {
      auto last = acknowledged.lastWrite[w];
      auto value = StoredNumber(connection, written_[w]);
      if (!value) {
        if (last != 0) problems.push_back("writer " + std::to_string(w) + " lost its writes");
        continue;
      }
      if (*value != last && *value != last + 1) {
        problems.push_back("writer " + std::to_string(w) + ": stored " + std::to_string(*value) +
                           ", acknowledged " + std::to_string(last));
      }
    }
    return problems;
  }

  // One round: a new parent item, the daemon started, loaded, killed at a
  // random moment once both kinds of change have gone through; then the
  // database checked.
  std::vector<std::string> Round(int round, std::vector<std::string> command,
                                 Acknowledged& acknowledged) {
    std::int32_t parent = 0;
    Save(*portal_.Service(), portal_.ConnectionString(), -1, "Round " + std::to_string(round), 0,
         &parent);
    Daemon daemon(std::move(command));
    if (daemon.Port() <= 0) return {"the daemon did not start"};
    int savesBefore = acknowledged.saves, writesBefore = acknowledged.writes;
    std::thread load([&] { Load(daemon, parent, round, acknowledged); });
    auto start = Clock::now();
    auto after = milliseconds(std::uniform_int_distribution<int>(150, 500)(random_));
    while (Clock::now() - start < std::chrono::seconds(10) &&
           (Clock::now() - start < after || acknowledged.saves - savesBefore < 3 ||
            acknowledged.writes - writesBefore < 3)) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    daemon.Kill();
    load.join();
    std::cout << "round " << round << ": " << acknowledged.saves - savesBefore << " saves and "
              << acknowledged.writes - writesBefore << " writes acknowledged before the kill\n";
    auto problems = Problems(acknowledged);
    if (acknowledged.saves - savesBefore < 3) problems.push_back("fewer than 3 saves went through");
    if (acknowledged.writes - writesBefore < 3) {
      problems.push_back("fewer than 3 writes went through");
    }
    for (const auto& problem : problems) std::cout << "  " << problem << "\n";
    return problems;
  }

  std::vector<std::string> PortalDaemon(const char* durability) const {
    return {KIV_PORTAL_PROGRAM, "serve",     "--data",       portal_.DataFolder().string(),
            "--listen",         "127.0.0.1", "--port",       "0",
            "--hash-cost",      "min",       "--durability", durability};
  }

  PortalFixture portal_;
  std::mt19937 random_{std::random_device{}()};
  std::int32_t base_ = 0;
  std::vector<std::int32_t> written_;
};

TEST_F(CrashConsistency, KilledUnderLoadTheDatabaseKeepsWholeSavesAndAcknowledgedWrites) {
  Acknowledged acknowledged;
  for (int round = 0; round < kRounds; ++round) {
    const char* durability = round % 2 ? "full" : "normal";
    std::cout << durability << " durability, ";
    auto problems = Round(round, PortalDaemon(durability), acknowledged);
    for (const auto& problem : problems) ADD_FAILURE() << "round " << round << ": " << problem;
    if (!problems.empty()) break;
  }
}

// The check against a daemon that commits an item and its attributes
// separately: a kill between those commits is reported.
TEST_F(CrashConsistency, TheCheckCatchesSavesThatAreNotAtomic) {
  constexpr int kMaxRounds = 6;
  Acknowledged acknowledged;
  bool caught = false;
  for (int round = 0; round < kMaxRounds && !caught; ++round) {
    std::cout << "split saves, ";
    for (const auto& problem :
         Round(round, {SPLIT_SAVE_PORTAL_PROGRAM, portal_.DataFolder().string()}, acknowledged)) {
      caught = caught || problem.find("half-saved") != std::string::npos;
    }
  }
  EXPECT_TRUE(caught) << "no half-saved item in " << kMaxRounds << " rounds";
}

}  // namespace
}  // namespace kiv::testing
