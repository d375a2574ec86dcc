// kiv-portal import killed with SIGKILL while it writes a large file: the
// attribute then holds all of the file or none of it, and the database
// passes SQLite's integrity check. The kill falls at a random moment after
// the import's transaction has begun to spill into the log, so that it
// lands in the middle of the writing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash/child_process.hpp"
#include "portal_admin.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr std::int64_t kRows = 400'000;
// The log holds this much of the import's transaction before the kill may come.
constexpr std::uintmax_t kSpilled = 1 << 20;

class ImportKill : public ::testing::Test {
 protected:
  ImportKill() {
    auto pattern = (std::filesystem::temp_directory_path() / "kiv-import-kill-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    portal::InitOptions init;
    init.fixture = portal::Fixture::Demo;
    init.adminPassword = PortalFixture::kAdminPassword;
    init.hashCost = portal::HashCost::Minimum;
    init.demoSampleMinutes = 10;
    portal::InitDatabase(portal::Stores(folder_), "plant", init);
  }
  ~ImportKill() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  // A history file of kRows samples ten seconds apart, from 2030 on, each
  // round's after the last's.
  std::filesystem::path History(int round) const {
    auto file = folder_ / ("history-" + std::to_string(round) + ".csv");
    std::ofstream out(file);
    const std::int64_t start = 1'893'456'000 + std::int64_t{round} * 10 * kRows;
    for (std::int64_t i = 0; i < kRows; ++i) {
      const std::time_t t = start + i * 10;
      std::tm utc{};
      gmtime_r(&t, &utc);
      char time[32];
      std::strftime(time, sizeof(time), "%Y-%m-%dT%H:%M:%SZ", &utc);
      out << time << "," << round << "." << i % 1000 << "\n";
    }
    return file;
  }

  ChildProcess Import(const std::filesystem::path& file) const {
    return ChildProcess({KIV_PORTAL_PROGRAM, "import", "--data", folder_.string(), "--name",
                         "plant", "--attribute", "Demo Plant/North Area/Pump P-101/Flow",
                         file.string()});
  }

  // The number of Flow's samples, or -1 when the file is not sound.
  std::int64_t Samples() const {
    portal::SqliteConnection connection(folder_ / "plant.kivdb", false);
    auto& integrity = connection.Prepare("PRAGMA integrity_check");
    const bool sound = integrity.Step() && integrity.Text(0) == "ok";
    integrity.Reset();
    if (!sound) return -1;
    auto& count = connection.Prepare(
        "SELECT count(*) FROM samples s JOIN attributes a ON a.id = s.attribute_id "
        "JOIN items i ON i.id = a.item_id WHERE i.name = 'Pump P-101' AND a.name = 'Flow'");
    count.Step();
    auto n = count.Int(0);
    count.Reset();
    return n;
  }

  std::filesystem::path folder_;
  std::mt19937 random_{std::random_device{}()};
};

TEST_F(ImportKill, KilledMidwayTheAttributeHoldsAllOfTheFileOrNone) {
  auto stored = Samples();
  ASSERT_GT(stored, 0);
  int killedMidway = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto file = History(round);
    auto import = Import(file);
    // SQLite's "-wal" next to the database holds what the transaction spills.
    auto logSize = [log = folder_ / "plant.kivdb-wal"] {
      std::error_code error;
      auto size = std::filesystem::file_size(log, error);
      return error ? 0 : size;
    };
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (import.Running() && Clock::now() < deadline && logSize() < kSpilled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution(0, 100)(random_)));
    const auto spilled = logSize();
    const bool killed = import.Kill();
    killedMidway += killed && spilled >= kSpilled;
    const auto now = Samples();
    std::cout << "round " << round << ": " << (killed ? "killed" : "finished") << " with "
              << spilled << " bytes in the log; " << now - stored << " samples more\n";
    ASSERT_GE(now, 0) << "round " << round << ": the database fails its integrity check";
    if (killed) {
      EXPECT_TRUE(now == stored || now == stored + kRows)
          << "round " << round << ": " << now - stored << " of " << kRows << " samples stored";
    } else {
      EXPECT_EQ(now, stored + kRows) << "round " << round << ": the import did not finish";
    }
    stored = now;
  }
  EXPECT_GT(killedMidway, 0) << "no kill fell in the middle of an import";
}

}  // namespace
}  // namespace kiv::testing
