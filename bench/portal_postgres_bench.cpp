// The PostgreSQL store beside SQLite, in one run:
//   - Elements and DataRequest calls per second over HTTP with 1, 2 and 4
//     daemons (child processes, each its own service and pool) on one
//     PostgreSQL database, 16 and 64 clients spread over the daemons;
//   - a 1-hour AVG over a year of 10M samples (3 s apart), on PostgreSQL
//     (computed by the server) and on SQLite (computed by the daemon);
//   - 1M raw samples from the SQLite store (and from PostgreSQL).
// The cluster is the tests' throw-away one (postgres_cluster.hpp), started
// here unless KIV_TEST_POSTGRES or KIV_TEST_POSTGRES_FILE names one.
// On a machine of 12 cores or more, the server and each daemon run on cores
// of their own (taskset): the server on 0-3, daemon i on core 4+i, the
// clients on the rest (8 and up). The daemon rounds also count the statements the
// server ran (pg_stat_statements) and the CPU time its processes used, per
// call. The raw read of 1M samples has its anchor in the same run: psql's
// \copy of the same rows to a CSV file.
// The requests of the two last groups go to the in-process service, so
// they time the store and the service, not the wire.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "postgres.hpp"
#include "postgres_cluster.hpp"
#include "unit/portal/portal_test_helpers.hpp"

namespace kiv {
namespace {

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

std::unique_ptr<testing::PortalFixture> BigStore(bool postgres);

// The stores of 10M samples, made when a benchmark first needs them.
testing::PortalFixture& BigPostgres() {
  auto& stores = TheStores();
  if (!stores.bigPostgres) stores.bigPostgres = BigStore(true);
  return *stores.bigPostgres;
}
testing::PortalFixture& BigSqlite() {
  auto& stores = TheStores();
  if (!stores.bigSqlite) stores.bigSqlite = BigStore(false);
  return *stores.bigSqlite;
}

bool Pinning() {
  return std::thread::hardware_concurrency() >= 12;
}

// Pins the process and all its threads to cpus (taskset's list form).
void Pin(pid_t pid, const std::string& cpus) {
  auto command = "taskset -a -cp " + cpus + " " + std::to_string(pid) + " > /dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot pin %d\n", pid);
}

// The PostgreSQL server's processes: the postmaster (the first line of
// postmaster.pid in its data folder) and its children.
std::vector<pid_t> ServerProcesses() {
  std::ifstream uriFile(std::getenv("KIV_BENCH_POSTGRES_FILE"));
  std::string uri;
  std::getline(uriFile, uri);
  auto at = uri.find("host=");
  std::vector<pid_t> pids;
  if (at == std::string::npos) return pids;
  auto folder = uri.substr(at + 5, uri.find('&', at) - at - 5);
  std::ifstream pidFile(folder + "/data/postmaster.pid");
  pid_t master = 0;
  if (!(pidFile >> master)) return pids;
  pids.push_back(master);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == master) pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

// CPU seconds (user and system) the server's processes have used.
double ServerCpuSeconds() {
  double ticks = 0;
  for (auto pid : ServerProcesses()) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15; ++i) {
      rest >> field;
      if (i == 14 || i == 15) ticks += std::stod(field);
    }
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The statements the server ran (pg_stat_statements), all sessions.
class ServerStatements {
 public:
  explicit ServerStatements(const std::string& uri) : connection_(uri) {
    connection_.Execute("CREATE EXTENSION IF NOT EXISTS pg_stat_statements SCHEMA public");
  }
  void Reset() { Number("SELECT 0 FROM public.pg_stat_statements_reset()"); }
  std::int64_t Count() {
    return Number("SELECT CAST(coalesce(sum(calls), 0) AS BIGINT) FROM public.pg_stat_statements");
  }

 private:
  std::int64_t Number(const char* sql) {
    auto& row = connection_.Prepare(sql);
    row.Step();
    auto value = row.Int(0);
    row.Reset();
    return value;
  }
  portal::PostgresConnection connection_;
};

void StartDaemons(std::size_t count) {
  auto& stores = TheStores();
  while (stores.daemons.size() < count) {
    auto i = stores.daemons.size();
    stores.daemons.push_back(std::make_unique<bench::PortalServerProcess>(
        stores.postgres->DataFolder(), 8, stores.postgres->Stores().postgres));
    if (Pinning()) {
      Pin(stores.daemons.back()->Pid(), std::to_string(4 + i));
    }
  }
}

// Pins the server (its backends come and go with the daemons' pools) and
// the clients.
void PinServerAndClients() {
  if (!Pinning()) return;
  for (auto pid : ServerProcesses()) Pin(pid, "0-3");
  Pin(getpid(), "8-" + std::to_string(std::thread::hardware_concurrency() - 1));
}

// calls per second of the clients, each with its own proxy, sending call to
// the daemons in turn.
void ClientsOnDaemons(benchmark::State& state, int kind) {
  auto& stores = TheStores();
  auto daemons = static_cast<std::size_t>(state.range(0));
  auto clients = static_cast<int>(state.range(1));
  auto& fixture = *stores.postgres;
  auto cs = fixture.ConnectionString();
  auto flow = fixture.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  std::vector<std::shared_ptr<RemotingObject>> remotings;
  std::vector<PortalServicePtr> proxies;
  for (int c = 0; c < clients; ++c) {
    remotings.push_back(CreateHttpRemoting());
    proxies.push_back(remotings.back()->CreateObject(
        "KivPortal.KivData", stores.daemons[static_cast<std::size_t>(c) % daemons]->Address()));
  }
  std::atomic<int> failures{0};
  ServerStatements statements(stores.postgres->Stores().postgres.at(fixture.Name()));
  PinServerAndClients();
  statements.Reset();
  auto cpuBefore = ServerCpuSeconds();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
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
    for (auto& thread : threads) thread.join();
  }
  auto calls = static_cast<double>(state.iterations() * clients * kCallsPerClient);
  state.counters["db_cpu_us_per_call"] = (ServerCpuSeconds() - cpuBefore) * 1e6 / calls;
  // Less the two of the count itself.
  state.counters["statements_per_call"] = static_cast<double>(statements.Count() - 2) / calls;
  state.SetItemsProcessed(state.iterations() * clients * kCallsPerClient);
  state.counters["daemons"] = static_cast<double>(daemons);
  state.counters["failures"] = failures.load();
}

void BM_PostgresElementsOnDaemons(benchmark::State& state) {
  ClientsOnDaemons(state, 0);
}
// {daemons, clients}
void DaemonsAndClients(benchmark::internal::Benchmark* b) {
  for (int clients : {16, 64}) {
    for (int daemons : {1, 2, 4}) b->Args({daemons, clients});
  }
}
BENCHMARK(BM_PostgresElementsOnDaemons)->Apply(DaemonsAndClients)->UseRealTime()->Iterations(2);

void BM_PostgresDataRequestOnDaemons(benchmark::State& state) {
  ClientsOnDaemons(state, 1);
}
BENCHMARK(BM_PostgresDataRequestOnDaemons)->Apply(DaemonsAndClients)->UseRealTime()->Iterations(2);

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
  auto& big = BigPostgres();
  Request(state, big, HourlyAverage(TheStores().bigAttribute));
}
BENCHMARK(BM_HourlyAverageOf10MSamples_Postgres)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HourlyAverageOf10MSamples_Sqlite(benchmark::State& state) {
  auto& big = BigSqlite();
  Request(state, big, HourlyAverage(TheStores().bigAttribute));
}
BENCHMARK(BM_HourlyAverageOf10MSamples_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Raw1MSamples_Sqlite(benchmark::State& state) {
  auto& big = BigSqlite();
  Request(state, big, RawMillion(TheStores().bigAttribute));
}
BENCHMARK(BM_Raw1MSamples_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Raw1MSamples_Postgres(benchmark::State& state) {
  auto& big = BigPostgres();
  Request(state, big, RawMillion(TheStores().bigAttribute));
}
BENCHMARK(BM_Raw1MSamples_Postgres)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor of the raw read: psql's \copy of the same 1M rows to a CSV
// file, the same connection URI, through the same server's socket.
void BM_PsqlCopyOf1MSamples(benchmark::State& state) {
  auto& stores = TheStores();
  auto& big = BigPostgres();
  auto uri = big.Stores().postgres.at(big.Name());
  auto file = std::filesystem::temp_directory_path() /
              ("kiv-bench-copy-" + std::to_string(getpid()) + ".csv");
  auto command = "psql -X -q '" + uri + "' -c \"\\copy (SELECT t, value FROM samples" +
                 " WHERE attribute_id = " + std::to_string(stores.bigAttribute) +
                 " AND t >= " + std::to_string(kYearStart) +
                 " AND t <= " + std::to_string(kYearStart + 3 * (kRawSamples - 1)) +
                 " ORDER BY t) to '" + file.string() + "' csv\"";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("psql failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_PsqlCopyOf1MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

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
