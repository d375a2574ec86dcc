// The daemon's figures (/metrics): what counting one call costs a serving
// thread, alone and with 8 threads counting at once, against the anchor of
// the same count under one mutex; and how long a scrape takes to render the
// page, idle and while 8 threads count calls.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "rpc/server_metrics.hpp"

namespace kiv {
namespace {

constexpr int kCounters = 8;

portal::RequestRecord Call(int i) {
  static const char* const kMethods[] = {"Elements", "DataRequest", "TestConnection", "Nope"};
  portal::RequestRecord record;
  record.method = kMethods[i % 4];
  record.duration = std::chrono::microseconds(50 + 97 * (i % 211));
  if (i % 17 == 0) record.error = -2147220985;
  return record;
}

portal::ServerMetrics& Shared() {
  static portal::ServerMetrics metrics;
  return metrics;
}

void BM_RecordCall(benchmark::State& state) {
  auto record = Call(state.thread_index());
  for (auto _ : state) Shared().Record(record);
}
BENCHMARK(BM_RecordCall)->Threads(1)->Threads(kCounters)->UseRealTime();

// The anchor: one call counted in a table under a mutex.
void BM_RecordCallLocked(benchmark::State& state) {
  static std::mutex mutex;
  static std::array<std::array<std::uint64_t, 16>, 17> counts{};
  auto record = Call(state.thread_index());
  for (auto _ : state) {
    std::lock_guard lock(mutex);
    ++counts[record.method.size() % 17][static_cast<std::size_t>(record.duration.count()) % 16];
  }
}
BENCHMARK(BM_RecordCallLocked)->Threads(1)->Threads(kCounters)->UseRealTime();

void Scrape(benchmark::State& state, int counting) {
  portal::ServerMetrics metrics;
  for (int i = 0; i < 100'000; ++i) metrics.Record(Call(i));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < counting; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; !stop.load(std::memory_order_relaxed); ++i) metrics.Record(Call(i));
    });
  }
  portal::GateStats gate;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = metrics.Render(gate);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_Scrape(benchmark::State& state) {
  Scrape(state, 0);
}
BENCHMARK(BM_Scrape)->Unit(benchmark::kMicrosecond);

void BM_ScrapeWhileCounting(benchmark::State& state) {
  Scrape(state, kCounters);
}
BENCHMARK(BM_ScrapeWhileCounting)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
