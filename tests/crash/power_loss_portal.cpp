// The portal in this process on the power-loss file layer (power_loss_vfs):
// two clients save items of three attributes, two write single values, and
// after a while the power is cut at one of the next writes. It then prints what the service
// acknowledged, each with the number of log syncs begun by then, and ends at
// once, closing nothing, as a machine that lost its power would:
//
//   power_loss_portal DATA_FOLDER normal|full all|some ROUND MILLISECONDS [--syncs-lost]
//
// all: every write since the last sync is lost; some: a random part of them
// (see PowerCut).
//
//   written ATTRIBUTE_ID           the writers' attributes, writer 0 first
//   item SAVER ITEM_ID SYNCS       an acknowledged save, in each saver's order
//   write WRITER VALUE SYNCS       an acknowledged write, likewise
//   cut LAST_LOG_SYNC              see PowerCut
//
// With --syncs-lost the layer behaves as a disk that acknowledges syncs but
// keeps nothing of them, to show that the test notices lost commits.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash/changes.hpp"
#include "crash/power_loss_vfs.hpp"
#include "kivportal.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

constexpr int kSavers = 2;
constexpr int kWriters = 2;

struct Run {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int> saves{0};
  std::atomic<int> writes{0};

  void Acknowledge(std::string line, std::atomic<int>& count) {
    line += " " + std::to_string(LogSyncsBegun());
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    ++count;
  }
};

int Main(const std::string& folder, bool full, bool some, const std::string& round,
         int milliseconds) {
  portal::PortalOptions options;
  options.dataFolder = folder;
  options.hashCost = portal::HashCost::Minimum;
  options.durability = full ? portal::Durability::PowerLoss : portal::Durability::Crash;
  auto service = portal::KivPortalService::Open(std::move(options));
  const std::string cs =
      std::string("plant,") + PortalFixture::kAdminUser + ",0," + PortalFixture::kAdminPassword;
  const auto base = FindAttributeId(*service, cs, {"Templates", "Attribute catalogue"}, "Setpoint");
  std::int32_t parent = 0;
  SaveItemFrom(*service, cs, base, -1, "Round " + round, 0, &parent);
  std::vector<std::int32_t> written;
  auto ids = SaveItemFrom(*service, cs, base, -1, "Written " + round, kWriters);
  for (const auto& id : *ids.Get<VariantArray>()) written.push_back(CLng(id));

  Run run;
  // The clients run until the power is cut; then every call fails, and the
  // process ends under them.
  for (int s = 0; s < kSavers; ++s) {
    std::thread([&, s] {
      try {
        for (int n = 0;; ++n) {
          std::int32_t id = 0;
          SaveItemFrom(*service, cs, base, parent,
                       "r" + round + "-s" + std::to_string(s) + "-" + std::to_string(n),
                       kAttributesPerSave, &id);
          run.Acknowledge("item " + std::to_string(s) + " " + std::to_string(id), run.saves);
        }
      } catch (const std::exception&) {
      }
    }).detach();
  }
  for (int w = 0; w < kWriters; ++w) {
    std::thread([&, w] {
      try {
        for (std::int64_t n = 1; WriteNumber(*service, cs, written[w], n); ++n) {
          run.Acknowledge("write " + std::to_string(w) + " " + std::to_string(n), run.writes);
        }
      } catch (const std::exception&) {
      }
    }).detach();
  }
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10) &&
         (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds) ||
          run.saves < 3 || run.writes < 3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The cut falls on one of the next writes, whichever.
  std::mt19937 random{std::random_device{}()};
  CutPowerBeforeWrite(std::uniform_int_distribution<std::uint64_t>(1, 64)(random), some);
  const auto lastSync = WaitForTheCut(std::chrono::seconds(10));
  if (!lastSync) {
    std::fprintf(stderr, "power_loss_portal: no write to cut the power at\n");
    _exit(1);
  }
  std::string out = "written";
  for (auto id : written) out += " " + std::to_string(id);
  out += "\n";
  {
    std::lock_guard lock(run.mutex);
    for (const auto& line : run.lines) out += line + "\n";
  }
  out += "cut " + std::to_string(*lastSync) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace
}  // namespace kiv::testing

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7 || (argc == 7 && std::strcmp(argv[6], "--syncs-lost") != 0)) {
    std::fprintf(stderr,
                 "usage: power_loss_portal DATA_FOLDER normal|full all|some ROUND MILLISECONDS "
                 "[--syncs-lost]\n");
    return 2;
  }
  kiv::testing::InstallPowerLossVfs(argc == 7);
  return kiv::testing::Main(argv[1], std::strcmp(argv[2], "full") == 0,
                            std::strcmp(argv[3], "some") == 0, argv[4], std::atoi(argv[5]));
}
