// Rollups on SQLite and on PostgreSQL, in one run:
//   - a 1-hour AVG over a year of one-second samples (31,536,000), through
//     the in-process service, answered from the rollups (rollups:1) and on
//     SQLite from the samples (rollups:0: the database marked as not rolled
//     up, which is how the portal answers without rollups); on PostgreSQL
//     the anchor is the server's avg() of the portal before the rollups.
//     Counter "identical": the answer holds the same doubles as the samples
//     give (computed a month at a time after the timed runs);
//   - what the rollups cost a write of samples: an import of 1M one-second
//     samples (rows/s), and the share of it that recomputing their rollups
//     takes (the same recomputation timed alone, "rollup_share").
// The year's samples are written once, before the benchmarks, with
// CreateSamples (their rollups included); the time it took is printed.
// The cluster is the tests' throw-away one (postgres_cluster.hpp), started
// here unless KIV_TEST_POSTGRES or KIV_TEST_POSTGRES_FILE names one.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "portal_admin.hpp"
#include "postgres_cluster.hpp"
#include "postgres_series.hpp"
#include "rollups.hpp"
#include "series_summary.hpp"
#include "time_series.hpp"
#include "unit/portal/portal_test_helpers.hpp"
#include "utc_time.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kYearStart = 1672531200;  // 2023-01-01 00:00:00 UTC
constexpr std::int64_t kYearSamples = 365 * 86'400;
constexpr std::int64_t kImportStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int64_t kImportSamples = 1'000'000;

struct Store {
  std::unique_ptr<testing::PortalFixture> fixture;
  std::int32_t flow = 0, other = 0;
  std::int64_t imports = 0;
};

Store& TheStore(bool postgres) {
  static Store stores[2];
  return stores[postgres ? 1 : 0];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void MarkRolledUp(Store& store, bool ready) {
  portal::WithDatabase(store.fixture->Stores(), store.fixture->Name(),
                       [&](portal::Connection& connection) {
                         connection.Execute(ready ? "UPDATE rollup_status SET ready = 1"
                                                  : "UPDATE rollup_status SET ready = 0");
                       });
}

RecordsetPtr HourlyAverage(Store& store) {
  auto cs = store.fixture->ConnectionString();
  auto table = testing::RequestTable({{store.flow, "", "STARTDATETIME", "2023-01-01 00:00:00"},
                                      {store.flow, "", "ENDDATETIME", "2023-12-31 23:59:59"},
                                      {store.flow, "", "INTERVAL", "3600"},
                                      {store.flow, "", "AGGREGATE", "AVG"}});
  auto answer = store.fixture->Service()->DataRequest(cs, false, table);
  const auto* tables = answer.Get<VariantArray>();
  return tables ? tables->at(0).As<Recordset>() : RecordsetPtr();
}

// The hourly averages computed from the samples, a month at a time (the
// months are whole hours, so this is the year's answer), so that the
// PostgreSQL store's rows never come all at once.
std::vector<portal::Sample> FromSamples(Store& store) {
  std::vector<portal::Sample> samples;
  portal::WithDatabase(
      store.fixture->Stores(), store.fixture->Name(), [&](portal::Connection& connection) {
        for (std::int64_t month = 0; month < 12; ++month) {
          portal::RequestParameters parameters{kYearStart + month * kYearSamples / 12,
                                               kYearStart + (month + 1) * kYearSamples / 12 - 1,
                                               3600, portal::Aggregate::Avg, 1'000'000};
          auto part = portal::ReadSeriesFromSamples(connection, store.flow, parameters);
          samples.insert(samples.end(), part.begin(), part.end());
        }
      });
  return samples;
}

bool SameDoubles(const RecordsetPtr& table, const std::vector<portal::Sample>& samples) {
  if (!table || table->StoredRowCount() != samples.size()) return false;
  for (std::size_t row = 0; row < samples.size(); ++row) {
    auto value = CDbl(table->StoredValue(row, 1));
    if (portal::SecondsFromDate(CDate(table->StoredValue(row, 0))) != samples[row].time ||
        std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(samples[row].value)) {
      return false;
    }
  }
  return true;
}

void HourlyAverageOfAYear(benchmark::State& state, bool postgres) {
  auto& store = TheStore(postgres);
  bool rollups = state.range(0) == 1;
  MarkRolledUp(store, rollups);
  RecordsetPtr result;
  for (auto _ : state) result = HourlyAverage(store);
  MarkRolledUp(store, true);
  state.counters["rows"] = result ? static_cast<double>(result->StoredRowCount()) : 0;
  state.counters["identical"] = SameDoubles(result, FromSamples(store)) ? 1 : 0;
}

void BM_HourlyAverageOfAYear_Sqlite(benchmark::State& state) {
  HourlyAverageOfAYear(state, false);
}
BENCHMARK(BM_HourlyAverageOfAYear_Sqlite)
    ->ArgName("rollups")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_HourlyAverageOfAYear_Postgres(benchmark::State& state) {
  HourlyAverageOfAYear(state, true);
}
BENCHMARK(BM_HourlyAverageOfAYear_Postgres)
    ->ArgName("rollups")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same request as the portal computed it on PostgreSQL before the
// rollups: the server's avg() per interval over every sample (its sums
// added in the server's order, so not always the doubles above).
void BM_HourlyAverageOfAYear_PostgresServerAggregate(benchmark::State& state) {
  auto& store = TheStore(true);
  std::size_t rows = 0;
  for (auto _ : state) {
    portal::WithDatabase(
        store.fixture->Stores(), store.fixture->Name(), [&](portal::Connection& connection) {
          portal::RequestParameters parameters{kYearStart, kYearStart + kYearSamples - 1, 3600,
                                               portal::Aggregate::Avg, 1'000'000};
          rows = portal::AggregateInPostgres(connection, store.flow, parameters).size();
        });
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_HourlyAverageOfAYear_PostgresServerAggregate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Each iteration imports a fresh million seconds (no overwrites).
void ImportMillion(benchmark::State& state, bool postgres) {
  auto& store = TheStore(postgres);
  double refresh = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = kImportStart + store.imports++ * kImportSamples;
    std::vector<portal::Sample> samples;
    samples.reserve(kImportSamples);
    for (std::int64_t i = 0; i < kImportSamples; ++i) {
      samples.push_back({start + i, portal::DemoWave(3, i), false});
    }
    state.ResumeTiming();
    portal::ImportSamples(store.fixture->Stores(), store.fixture->Name(),
                          "Demo Plant/North Area/Pump P-102/Flow", samples);
    state.PauseTiming();
    // The recomputation the import made, alone: the same buckets again.
    auto began = std::chrono::steady_clock::now();
    portal::WithDatabase(
        store.fixture->Stores(), store.fixture->Name(), [&](portal::Connection& connection) {
          portal::RefreshRollupsBetween(connection, store.other, portal::FloorTo(start, 3600),
                                        portal::FloorTo(start + kImportSamples + 3599, 3600));
        });
    refresh += Seconds(began);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kImportSamples);
  state.counters["rollup_seconds"] = refresh / static_cast<double>(state.iterations());
}

void BM_ImportMillion_Sqlite(benchmark::State& state) {
  ImportMillion(state, false);
}
BENCHMARK(BM_ImportMillion_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportMillion_Postgres(benchmark::State& state) {
  ImportMillion(state, true);
}
BENCHMARK(BM_ImportMillion_Postgres)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void MakeStore(bool postgres) {
  if (postgres) {
    setenv("KIV_TEST_POSTGRES_FILE", std::getenv("KIV_BENCH_POSTGRES_FILE"), 1);
  } else {
    unsetenv("KIV_TEST_POSTGRES_FILE");
  }
  testing::PortalFixtureOptions options;
  options.demoSampleMinutes = 1;
  auto& store = TheStore(postgres);
  store.fixture = std::make_unique<testing::PortalFixture>(options);
  store.flow = store.fixture->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  store.other = store.fixture->AttributeId({"Demo Plant", "North Area", "Pump P-102"}, "Flow");
  auto began = std::chrono::steady_clock::now();
  store.fixture->CreateSamples(store.flow, kYearStart, 1, kYearSamples);
  std::fprintf(stderr, "%lld samples with their rollups written to %s in %.1f s\n",
               static_cast<long long>(kYearSamples), postgres ? "PostgreSQL" : "SQLite",
               Seconds(began));
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  using namespace kiv;
  bench::PostgresCluster cluster;
  MakeStore(false);
  MakeStore(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheStore(true).fixture.reset();
  unsetenv("KIV_TEST_POSTGRES_FILE");
  TheStore(false).fixture.reset();
  return 0;
}
