// 32 clients at once, each with its own HTTP proxy, making a mix of calls
// (Elements, GetItem, DataRequest, CommitData) against the portal daemon on
// 127.0.0.1 with its default settings: calls per second over all clients,
// percentiles of the latency of single calls, and failures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "unit/portal/portal_test_helpers.hpp"

namespace kiv {
namespace {

// Measures how the daemon copes with parallel load by replaying a fixed mix of four calls from
// many threads. The item and attribute ids are looked up once, then every thread works through its
// rounds on its own proxy and writes timings only to its own slots. After the threads are joined,
// the slots are merged and sorted for the percentiles. One iteration makes 32 * 100 * 4 = 12,800
// calls.
constexpr int kClients = 32;
constexpr int kRoundsPerClient = 100;  // one call of each kind per round

struct Targets {
  std::string cs;
  std::int32_t item = 0;
  std::int32_t flow = 0;
  std::int32_t setpoint = 0;
};

Targets FindTargets(PortalService& service, const std::string& cs) {
  const std::vector<std::string> pump{"Demo Plant", "North Area", "Pump P-101"};
  return {cs, testing::FindItemId(service, cs, pump),
          testing::FindAttributeId(service, cs, pump, "Flow"),
          testing::FindAttributeId(service, cs, pump, "Setpoint")};
}

// One call of the mix; kind 0 to 3.
void Call(PortalService& proxy, const Targets& targets, int kind, int round) {
  // A copy for each call, so the targets shared by all threads are only ever read.
  auto cs = targets.cs;
  switch (kind) {
    case 0: {
      std::int32_t id = -1;
      benchmark::DoNotOptimize(proxy.Elements(cs, 0, id));
      return;
    }
    case 1: {
      auto id = targets.item;
      ItemOutputs outputs;
      benchmark::DoNotOptimize(proxy.GetItem(cs, id, outputs));
      return;
    }
    case 2: {
      auto table = testing::RequestTable({{targets.flow, "", "", ""}});
      benchmark::DoNotOptimize(proxy.DataRequest(cs, false, table));
      return;
    }
    default: {
      // Round 7 writes "7.5"; every client writes to the same setpoint, so the commits of
      // different clients meet on one attribute.
      auto table = testing::WriteTable(targets.setpoint, std::to_string(round % 100) + ".5");
      bool flag = false;
      auto answer = proxy.CommitData(cs, flag, table);
      // A refused commit comes back as text, not as an exception; throwing makes the caller count
      // it like any other failure.
      if (!CStr(answer).empty()) throw std::runtime_error("CommitData: " + CStr(answer));
    }
  }
}

void BM_MixedLoad(benchmark::State& state) {
  auto& portal = bench::Portal();
  auto remoting = CreateHttpRemoting();
  std::vector<PortalServicePtr> proxies;
  for (int c = 0; c < kClients; ++c) {
    proxies.push_back(remoting->CreateObject("KivPortal.KivData", portal.server->Address()));
  }
  // Done ahead of the timed loop, so the lookups enter neither the latencies nor the call rate.
  auto targets = FindTargets(*proxies[0], portal.fixture->ConnectionString());
  std::vector<double> latencies;
  std::vector<std::vector<double>> byKind(4);
  std::int64_t calls = 0;
  std::int64_t failures = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> perClient(kClients);
    std::vector<std::vector<std::vector<double>>> perClientKind(
        kClients, std::vector<std::vector<double>>(4));
    std::vector<std::int64_t> failed(kClients, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        auto& mine = perClient[c];
        for (int round = 0; round < kRoundsPerClient; ++round) {
          for (int k = 0; k < 4; ++k) {
            auto begin = std::chrono::steady_clock::now();
            // Shifts the order by client: client 1 runs kinds 1, 2, 3, 0. Each round still has one
            // call of each kind, but the clients do not all begin with the same one.
            int kind = (k + c) % 4;
            try {
              Call(*proxies[c], targets, kind, round);
            } catch (const std::exception&) {
              ++failed[c];
            }
            mine.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count());
            perClientKind[c][kind].push_back(mine.back());
          }
        }
      });
    }
    // The merge below reads the slots without a lock, so all threads must have finished first.
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) {
      latencies.insert(latencies.end(), perClient[c].begin(), perClient[c].end());
      for (int kind = 0; kind < 4; ++kind) {
        byKind[kind].insert(byKind[kind].end(), perClientKind[c][kind].begin(),
                            perClientKind[c][kind].end());
      }
      failures += failed[c];
    }
    calls += static_cast<std::int64_t>(kClients) * kRoundsPerClient * 4;
  }
  // Sorts the caller's vector in place and truncates the index: for 12,800 values, p = 0.99 gives
  // 0.99 * 12,799 = 12,671.01, so element 12,671.
  auto percentile = [](std::vector<double>& values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[static_cast<std::size_t>(p * (values.size() - 1))];
  };
  const char* kinds[] = {"Elements", "GetItem", "DataRequest", "CommitData"};
  for (int kind = 0; kind < 4; ++kind) {
    state.counters[std::string(kinds[kind]) + "_p999_ms"] = percentile(byKind[kind], 0.999);
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
  state.counters["p999_ms"] = percentile(latencies, 0.999);
  // The last element is the maximum only because the percentile calls above have sorted the
  // vector.
  state.counters["max_ms"] = latencies.empty() ? 0.0 : latencies.back();
  state.counters["failures"] = static_cast<double>(failures);
  if (failures > 0) state.SkipWithError("calls failed");
}
BENCHMARK(BM_MixedLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  return kiv::bench::RunWithPortal(argc, argv, {}, kiv::portal::RpcServerOptions{}.threads);
}
