// Durability beyond a crash of the process: the portal runs on a file layer
// that, at a random moment, throws away every write not yet synced
// (power_loss_portal.cpp), or a random part of it (as a disk that wrote back
// part of its cache, in any order), and the database is opened again. With full
// durability nothing acknowledged is lost; with the default only commits
// that no later sync of the log covered, and of each client only its last
// ones; the file always passes SQLite's integrity check and no save comes
// back half-made. Short rounds on one folder, both settings, each recovering
// what the last cut left behind. The same check catches a disk that loses
// what it was told to sync.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crash/changes.hpp"
#include "crash/child_process.hpp"
#include "portal_admin.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

constexpr int kRounds = 8;
constexpr int kSavers = 2;
constexpr int kWriters = 2;

// What one run of power_loss_portal acknowledged before the cut.
struct Acknowledged {
  bool complete = false;  // the program ran to its cut and said so
  std::vector<std::int32_t> written;
  struct Save {
    int saver;
    std::int32_t item;
    std::uint64_t syncs;
  };
  std::vector<Save> saves;
  struct Write {
    int writer;
    std::int64_t value;
    std::uint64_t syncs;
  };
  std::vector<Write> writes;
  std::uint64_t lastLogSync = 0;

  // Whether a change acknowledged after `syncs` log syncs had begun must
  // have survived: always with full durability, else when a log sync that
  // began after it completed before the cut.
  bool Covered(std::uint64_t syncs, bool full) const { return full || syncs < lastLogSync; }
};

Acknowledged Parse(const std::string& output) {
  Acknowledged acknowledged;
  std::istringstream lines(output);
  std::string kind;
  while (lines >> kind) {
    if (kind == "written") {
      for (int w = 0; w < kWriters; ++w) {
        std::int32_t id = 0;
        lines >> id;
        acknowledged.written.push_back(id);
      }
    } else if (kind == "item") {
      Acknowledged::Save save{};
      lines >> save.saver >> save.item >> save.syncs;
      acknowledged.saves.push_back(save);
    } else if (kind == "write") {
      Acknowledged::Write write{};
      lines >> write.writer >> write.value >> write.syncs;
      acknowledged.writes.push_back(write);
    } else if (kind == "cut") {
      lines >> acknowledged.lastLogSync;
      acknowledged.complete = static_cast<bool>(lines);
    }
  }
  return acknowledged;
}

class PowerLoss : public ::testing::Test {
 protected:
  PowerLoss() {
    auto pattern = (std::filesystem::temp_directory_path() / "kiv-power-loss-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    portal::InitOptions init;
    init.fixture = portal::Fixture::Demo;
    init.adminUser = PortalFixture::kAdminUser;
    init.adminPassword = PortalFixture::kAdminPassword;
    init.hashCost = portal::HashCost::Minimum;
    init.demoSampleMinutes = 10;
    portal::InitDatabase(portal::Stores(folder_), "plant", init);
  }
  ~PowerLoss() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  // One round: the program run until the cut, then the database opened
  // again and checked against what it acknowledged and what was stored
  // before the round.
  std::vector<std::string> Round(int round, bool full, bool some, bool syncsLost = false) {
    std::vector<std::string> command = {
        POWER_LOSS_PORTAL_PROGRAM,
        folder_.string(),
        full ? "full" : "normal",
        some ? "some" : "all",
        std::to_string(round),
        std::to_string(std::uniform_int_distribution(150, 500)(random_))};
    if (syncsLost) command.emplace_back("--syncs-lost");
    auto acknowledged = Parse(ChildProcess(command).ReadAll());
    if (!acknowledged.complete) return {"the program did not reach the cut"};

    portal::SqliteConnection connection(folder_ / "plant.kivdb", false);
    std::vector<std::int32_t> stored;
    auto problems = StructureProblems(connection, stored);
    auto isStored = [&](std::int32_t id) {
      return std::find(stored.begin(), stored.end(), id) != stored.end();
    };
    for (auto id : earlier_) {
      if (!isStored(id))
        problems.push_back("item " + std::to_string(id) + " of a past round is lost");
    }
    int covered = 0, lost = 0;
    // A save may be lost only when no sync covered it, and then every later
    // one of its client too: the lost commits are the last ones.
    std::vector<std::int32_t> firstLost(kSavers, 0);
    for (const auto& save : acknowledged.saves) {
      const bool required = acknowledged.Covered(save.syncs, full);
      covered += required;
      auto& gap = firstLost[static_cast<std::size_t>(save.saver)];
      if (isStored(save.item)) {
        if (gap != 0) {
          problems.push_back("item " + std::to_string(save.item) + " is stored, an earlier one (" +
                             std::to_string(gap) + ") of its client is lost");
        }
        continue;
      }
      ++lost;
      if (gap == 0) gap = save.item;
      if (required) {
        problems.push_back("acknowledged item " + std::to_string(save.item) +
                           (full ? "" : ", covered by a log sync,") + " is lost");
      }
    }
    // A writer's value is at least its last covered one, at most the one
    // in flight.
    for (int w = 0; w < kWriters; ++w) {
      std::int64_t last = 0, required = 0;
      for (const auto& write : acknowledged.writes) {
        if (write.writer != w) continue;
        last = write.value;
        if (acknowledged.Covered(write.syncs, full)) required = write.value;
      }
      auto value = StoredNumber(connection, acknowledged.written[static_cast<std::size_t>(w)]);
      auto number = value.value_or(0);
      if (number < required || number > last + 1) {
        problems.push_back("writer " + std::to_string(w) + ": stored " + std::to_string(number) +
                           ", acknowledged " + std::to_string(last) + " (" +
                           std::to_string(required) + " covered by a sync)");
      }
    }
    earlier_ = stored;
    std::cout << (full ? "full" : "normal") << " durability, " << (some ? "some" : "all")
              << " unsynced writes lost, round " << round << ": " << acknowledged.saves.size()
              << " saves and " << acknowledged.writes.size() << " writes acknowledged, "
              << acknowledged.lastLogSync << " log syncs; " << covered << " saves had to survive, "
              << lost << " were lost\n";
    if (acknowledged.saves.size() < 3) problems.push_back("fewer than 3 saves went through");
    if (acknowledged.writes.size() < 3) problems.push_back("fewer than 3 writes went through");
    constexpr std::size_t kShown = 5;
    for (std::size_t p = 0; p < std::min(problems.size(), kShown); ++p) {
      std::cout << "  " << problems[p] << "\n";
    }
    if (problems.size() > kShown) std::cout << "  and " << problems.size() - kShown << " more\n";
    return problems;
  }

  std::filesystem::path folder_;
  std::vector<std::int32_t> earlier_;
  std::mt19937 random_{std::random_device{}()};
};

TEST_F(PowerLoss, AfterACutNothingSyncedIsLostAndTheFileIsSound) {
  for (int round = 0; round < kRounds; ++round) {
    auto problems = Round(round, round % 2 == 1, round / 2 % 2 == 1);
    if (!problems.empty()) {
      ADD_FAILURE() << "round " << round << ": " << problems.size() << " problems, the first "
                    << problems.front();
      break;
    }
  }
}

// The check against a disk that acknowledges syncs and keeps nothing of
// them: acknowledged saves are lost, and that is reported.
TEST_F(PowerLoss, TheCheckCatchesADiskThatLosesWhatItSynced) {
  bool caught = false;
  for (int round = 0; round < 3 && !caught; ++round) {
    for (const auto& problem : Round(round, true, false, true)) {
      caught = caught || problem.find("is lost") != std::string::npos;
    }
  }
  EXPECT_TRUE(caught) << "no acknowledged save was lost in 3 rounds";
}

}  // namespace
}  // namespace kiv::testing
