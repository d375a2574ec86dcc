// 32 clients at once, each with its own HTTP proxy, making Elements calls
// (the top level of the demo plant) against the portal daemon on 127.0.0.1:
// calls per second over all clients and the 99th percentile of the latency
// of single calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"

namespace kiv {
namespace {

constexpr int kClients = 32;
constexpr int kCallsPerClient = 200;
// Keep-alive connections hold a server thread each: one per client.
constexpr int kServerThreads = kClients + 4;

void BM_ConcurrentElements(benchmark::State& state) {
  auto& portal = bench::Portal();
  auto cs = portal.fixture->ConnectionString();
  auto remoting = CreateHttpRemoting();
  std::vector<PortalServicePtr> proxies;
  for (int c = 0; c < kClients; ++c) {
    proxies.push_back(remoting->CreateObject("KivPortal.KivData", portal.server->Address()));
  }
  std::vector<double> latencies;
  std::int64_t calls = 0;
  std::int64_t failures = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> perClient(kClients);
    std::vector<std::int64_t> failed(kClients, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        auto& mine = perClient[c];
        mine.reserve(kCallsPerClient);
        for (int i = 0; i < kCallsPerClient; ++i) {
          auto text = cs;
          std::int32_t id = -1;
          auto begin = std::chrono::steady_clock::now();
          try {
            auto table = proxies[c]->Elements(text, 0, id);
            benchmark::DoNotOptimize(table);
          } catch (const std::exception&) {
            ++failed[c];
          }
          mine.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                  .count());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) {
      latencies.insert(latencies.end(), perClient[c].begin(), perClient[c].end());
      failures += failed[c];
    }
    calls += static_cast<std::int64_t>(kClients) * kCallsPerClient;
  }
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies.empty() ? 0.0
                             : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
  };
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = percentile(0.50);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["failures"] = static_cast<double>(failures);
  if (failures > 0) state.SkipWithError("calls failed");
}
BENCHMARK(BM_ConcurrentElements)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  return kiv::bench::RunWithPortal(argc, argv, {}, kiv::kServerThreads);
}
