// The daemon's memory after large answers: 100 one-million-sample
// time-series requests over HTTP on 127.0.0.1, spread over 32 client
// threads, against a portal daemon in a child process. Its resident size
// after the first request is the anchor; the figure is its resident size
// after all of them, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "support/portal_fixture.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kSamples = 1'000'000;
constexpr int kRequests = 100;
constexpr int kClients = 32;

// A daemon per number of server threads, started before any thread is.
std::map<int, std::unique_ptr<bench::PortalServerProcess>>& Servers() {
  static std::map<int, std::unique_ptr<bench::PortalServerProcess>> servers;
  return servers;
}

std::int32_t& SeriesId() {
  static std::int32_t id = 0;
  return id;
}

RecordsetPtr RequestTable() {
  auto row = [&](const char* name, const char* value) {
    return std::vector<Variant>{Variant(SeriesId()), Variant("Flow"), Variant(name), Variant(value),
                                Variant(-1)};
  };
  return testing::MakeTable({{"AttribID", adInteger, 4},
                             {"Alias", adVarChar, 255},
                             {"ParamName", adVarChar, 255},
                             {"ParamValue", adVarChar, 255},
                             {"ArrayIndex", adInteger, 4}},
                            {row("STARTDATETIME", "1900-01-01 00:00:00"),
                             row("ENDDATETIME", "9999-12-31 23:59:59"), row("MAXROWS", "1000000")});
}

bool Request(PortalService& service, std::string cs) {
  try {
    auto table = RequestTable();
    auto result = service.DataRequest(cs, true, table);
    return result.Get<VariantArray>()->at(0).As<Recordset>()->StoredRowCount() ==
           static_cast<std::size_t>(kSamples);
  } catch (const std::exception&) {
    return false;
  }
}

// Argument: the daemon's server threads.
void BM_DaemonMemoryAfter100Requests(benchmark::State& state) {
  auto& server = *Servers().at(static_cast<int>(state.range(0)));
  auto pid = std::to_string(server.Pid());
  auto cs = bench::Portal().fixture->ConnectionString();
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(600000);
  double idle = 0, first = 0, last = 0, peak = 0;
  int failures = 0;
  for (auto _ : state) {
    idle = bench::ProcessMemoryMiB("VmRSS", pid);
    bench::ResetPeakMemory(pid);
    auto service = remoting->CreateObject("KivPortal.KivData", server.Address());
    if (!Request(*service, cs)) ++failures;
    first = bench::ProcessMemoryMiB("VmRSS", pid);
    std::atomic<int> left{kRequests - 1};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        auto own = remoting->CreateObject("KivPortal.KivData", server.Address());
        while (left.fetch_sub(1) > 0) {
          if (!Request(*own, cs)) ++failed;
        }
      });
    }
    for (auto& client : clients) client.join();
    failures += failed.load();
    last = bench::ProcessMemoryMiB("VmRSS", pid);
    peak = bench::ProcessMemoryMiB("VmHWM", pid);
  }
  if (failures > 0) state.SkipWithError("requests failed");
  state.counters["idle_MiB"] = idle;
  state.counters["after_first_MiB"] = first;
  state.counters["after_all_MiB"] = last;
  state.counters["peak_MiB"] = peak;
  state.counters["ratio"] = first > 0 ? last / first : 0;
}
BENCHMARK(BM_DaemonMemoryAfter100Requests)
    ->ArgName("threads")
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  auto& portal = kiv::bench::Portal();
  kiv::testing::PortalFixtureOptions options;
  options.demoSampleMinutes = kiv::kSamples;
  portal.fixture = std::make_unique<kiv::testing::PortalFixture>(options);
  kiv::SeriesId() = portal.fixture->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  for (int threads : {8, 32}) {
    kiv::Servers()[threads] =
        std::make_unique<kiv::bench::PortalServerProcess>(portal.fixture->DataFolder(), threads);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The later child holds the earlier one's stop pipe too: stop it first.
  kiv::Servers().erase(32);
  kiv::Servers().erase(8);
  portal.fixture.reset();
  return 0;
}
