// The PostgreSQL store beside SQLite, in one run:
//   - Elements and DataRequest calls per second over HTTP with 1, 2 and 4
//     daemons (child processes, each its own service and pool) on one
//     PostgreSQL database, 16 clients spread over the daemons;
//   - a 1-hour AVG over a year of 10M samples (3 s apart), on PostgreSQL
//     (computed by the server) and on SQLite (computed by the daemon);
//   - 1M raw samples from the SQLite store (and from PostgreSQL).
// The cluster is the tests' throw-away one (postgres_cluster.hpp), started
// here unless KIV_TEST_POSTGRES or KIV_TEST_POSTGRES_FILE names one.
// The requests of the two last groups go to the in-process service, so
// they time the store and the service, not the wire.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "postgres_cluster.hpp"
#include "unit/portal/portal_test_helpers.hpp"

namespace kiv {
namespace {

constexpr int kClients = 16;
constexpr int kCallsPerClient = 150;
constexpr std::int64_t kYearStart = 1672531200;  // 2023-01-01 00:00:00 UTC
constexpr std::int64_t kManySamples = 10'000'000;
constexpr std::int64_t kRawSamples = 1'000'000;

struct Stores {
  std::unique_ptr<testing::PortalFixture> postgres;  // the demo plant
  std::unique_ptr<testing::PortalFixture> bigPostgres, bigSqlite;
  std::int32_t bigAttribute = 0;
  std::vector<std::unique_ptr<bench::PortalServerProcess>> daemons;
};

Stores& TheStores() {
  static Stores stores;
  return stores;
}

void StartDaemons(std::size_t count) {
  auto& stores = TheStores();
  while (stores.daemons.size() < count) {
    stores.daemons.push_back(std::make_unique<bench::PortalServerProcess>(
        stores.postgres->DataFolder(), 8, stores.postgres->Stores().postgres));
  }
}

// calls per second of 16 clients, each with its own proxy, sending call to
// the daemons in turn.
void ClientsOnDaemons(benchmark::State& state, int kind) {
  auto& stores = TheStores();
  auto daemons = static_cast<std::size_t>(state.range(0));
  auto& fixture = *stores.postgres;
  auto cs = fixture.ConnectionString();
  auto flow = fixture.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  std::vector<std::shared_ptr<RemotingObject>> remotings;
  std::vector<PortalServicePtr> proxies;
  for (int c = 0; c < kClients; ++c) {
    remotings.push_back(CreateHttpRemoting());
    proxies.push_back(remotings.back()->CreateObject(
        "KivPortal.KivData", stores.daemons[static_cast<std::size_t>(c) % daemons]->Address()));
  }
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        auto& proxy = *proxies[static_cast<std::size_t>(c)];
        for (int i = 0; i < kCallsPerClient; ++i) {
          try {
            auto myCs = cs;
            if (kind == 0) {
              std::int32_t top = -1;
              benchmark::DoNotOptimize(proxy.Elements(myCs, 0, top));
            } else {
              auto table = testing::RequestTable({{flow, "", "", ""}});
              benchmark::DoNotOptimize(proxy.DataRequest(myCs, false, table));
            }
          } catch (const Error&) {
            ++failures;
          }
        }
      });
    }
    for (auto& client : clients) client.join();
  }
  state.SetItemsProcessed(state.iterations() * kClients * kCallsPerClient);
  state.counters["daemons"] = static_cast<double>(daemons);
  state.counters["failures"] = failures.load();
}

void BM_PostgresElementsOnDaemons(benchmark::State& state) {
  ClientsOnDaemons(state, 0);
}
BENCHMARK(BM_PostgresElementsOnDaemons)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Iterations(2);

void BM_PostgresDataRequestOnDaemons(benchmark::State& state) {
  ClientsOnDaemons(state, 1);
}
BENCHMARK(BM_PostgresDataRequestOnDaemons)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Iterations(2);

// One request of the big attribute through the in-process service.
void Request(benchmark::State& state, testing::PortalFixture& fixture,
             const std::vector<testing::RequestRow>& rows) {
  std::size_t answered = 0;
  for (auto _ : state) {
    auto cs = fixture.ConnectionString();
    auto table = testing::RequestTable(rows);
    auto answer = fixture.Service()->DataRequest(cs, false, table);
    const auto* tables = answer.Get<VariantArray>();
    auto result = tables ? tables->at(0).As<Recordset>() : RecordsetPtr();
    answered = result ? result->StoredRowCount() : 0;
  }
  state.counters["rows"] = static_cast<double>(answered);
}

std::vector<testing::RequestRow> HourlyAverage(std::int32_t attribute) {
  return {{attribute, "", "STARTDATETIME", "2023-01-01 00:00:00"},
          {attribute, "", "ENDDATETIME", "2023-12-31 23:59:59"},
          {attribute, "", "INTERVAL", "3600"},
          {attribute, "", "AGGREGATE", "AVG"}};
}

std::vector<testing::RequestRow> RawMillion(std::int32_t attribute) {
  // 1M samples 3 s apart: 3M seconds from the start of the year.
  return {{attribute, "", "STARTDATETIME", "2023-01-01 00:00:00"},
          {attribute, "", "ENDDATETIME", "2023-02-04 17:19:57"}};
}

void BM_HourlyAverageOf10MSamples_Postgres(benchmark::State& state) {
  auto& stores = TheStores();
  Request(state, *stores.bigPostgres, HourlyAverage(stores.bigAttribute));
}
BENCHMARK(BM_HourlyAverageOf10MSamples_Postgres)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HourlyAverageOf10MSamples_Sqlite(benchmark::State& state) {
  auto& stores = TheStores();
  Request(state, *stores.bigSqlite, HourlyAverage(stores.bigAttribute));
}
BENCHMARK(BM_HourlyAverageOf10MSamples_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Raw1MSamples_Sqlite(benchmark::State& state) {
  auto& stores = TheStores();
  Request(state, *stores.bigSqlite, RawMillion(stores.bigAttribute));
}
BENCHMARK(BM_Raw1MSamples_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Raw1MSamples_Postgres(benchmark::State& state) {
  auto& stores = TheStores();
  Request(state, *stores.bigPostgres, RawMillion(stores.bigAttribute));
}
BENCHMARK(BM_Raw1MSamples_Postgres)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fixture of one store with 10M samples in the first flow attribute.
std::unique_ptr<testing::PortalFixture> BigStore(bool postgres) {
  if (postgres) {
    setenv("KIV_TEST_POSTGRES_FILE", std::getenv("KIV_BENCH_POSTGRES_FILE"), 1);
  } else {
    unsetenv("KIV_TEST_POSTGRES_FILE");
  }
  testing::PortalFixtureOptions options;
  options.demoSampleMinutes = 1;
  auto fixture = std::make_unique<testing::PortalFixture>(options);
  auto flow = fixture->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  auto started = std::chrono::steady_clock::now();
  fixture->CreateSamples(flow, kYearStart, 3, kManySamples);
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "10M samples written to %s in %.1f s\n", postgres ? "PostgreSQL" : "SQLite",
               took);
  TheStores().bigAttribute = flow;
  return fixture;
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  using namespace kiv;
  bench::PostgresCluster cluster;
  {
    auto& stores = TheStores();
    stores.postgres = std::make_unique<kiv::testing::PortalFixture>();
    StartDaemons(4);
    stores.bigPostgres = BigStore(true);
    stores.bigSqlite = BigStore(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The last daemon first: each child holds the stop pipes of those made
    // before it, so an earlier one sees its pipe close only after them.
    while (!stores.daemons.empty()) stores.daemons.pop_back();
    setenv("KIV_TEST_POSTGRES_FILE", std::getenv("KIV_BENCH_POSTGRES_FILE"), 1);
    stores.postgres.reset();
    stores.bigPostgres.reset();
    unsetenv("KIV_TEST_POSTGRES_FILE");
    stores.bigSqlite.reset();
  }
  return 0;
}
