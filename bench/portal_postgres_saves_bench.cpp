// Concurrent changes on one PostgreSQL store over HTTP: many clients (each
// its own HTTP proxy and thread) spread over several daemons (child
// processes, each its own service and pool, 8 worker threads) on one
// database, every client making its calls one after the other as fast as
// the answers come:
//   - BM_SavesOnSharedItems/C/D: C clients on D daemons, each client saving
//     20 new items with two attributes derived from one catalogue attribute
//     ("Flow"), all under the same parent ("Demo Plant/North Area");
//   - BM_SavesUnderOwnParents/C/D: the same saves in a database of 20,000
//     more items (each with a permission), every client under a parent of
//     its own;
//   - BM_CommitDataToOneValue/C/D: 20 CommitData calls per client, all to
//     one value ("Pump P-101/Setpoint").
// Counters: calls (all clients), failed (calls that raised, or CommitData
// answers that were not empty), failed_pct, calls per second over the wall
// time of the whole round (items_per_second), and with a cluster started
// here, the conflicts PostgreSQL logged during the round (serialization
// failures and deadlocks) per call. The label is the first failure's text.
// The cluster is the tests' throw-away one (postgres_cluster.hpp), started
// here unless KIV_TEST_POSTGRES or KIV_TEST_POSTGRES_FILE names one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "postgres.hpp"
#include "postgres_cluster.hpp"
#include "unit/portal/portal_test_helpers.hpp"

namespace kiv {
namespace {

constexpr int kCallsPerClient = 20;
constexpr int kLoadedItems = 20'000;
constexpr int kMostClients = 64;
constexpr std::size_t kMostDaemons = 4;

struct Store {
  std::unique_ptr<testing::PortalFixture> fixture;
  std::vector<std::unique_ptr<bench::PortalServerProcess>> daemons;
  std::vector<std::int32_t> parents;  // one per client, or the shared one
};

struct Bench {
  std::unique_ptr<bench::PostgresCluster> cluster;
  Store demo, loaded;
  std::int32_t base = 0, setPoint = 0;
  int rounds = 0;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// Lines of the cluster's server log that report a conflict.
int LoggedConflicts() {
  auto log = TheBench().cluster->ServerLog();
  if (log.empty()) return -1;
  std::ifstream input(log);
  std::string line;
  int conflicts = 0;
  while (std::getline(input, line)) {
    if (line.find("ERROR:  could not serialize access") != std::string::npos ||
        line.find("ERROR:  deadlock detected") != std::string::npos) {
      ++conflicts;
    }
  }
  return conflicts;
}

// One round: clients × kCallsPerClient calls of call(proxy, client, call
// number) spread over the store's first daemons; call raises or returns a
// failure text (empty for success).
template <typename Call>
void Round(benchmark::State& state, Store& store, Call&& call) {
  auto clients = static_cast<int>(state.range(0));
  auto daemons = static_cast<std::size_t>(state.range(1));
  std::vector<std::shared_ptr<RemotingObject>> remotings;
  std::vector<PortalServicePtr> proxies;
  for (int c = 0; c < clients; ++c) {
    remotings.push_back(CreateHttpRemoting());
    remotings.back()->Timeout(60000);
    proxies.push_back(remotings.back()->CreateObject(
        "KivPortal.KivData", store.daemons[static_cast<std::size_t>(c) % daemons]->Address()));
  }
  std::atomic<int> failed{0};
  std::mutex mutex;
  std::string firstFailure;
  auto conflictsBefore = LoggedConflicts();
  for (auto _ : state) {
    int round = ++TheBench().rounds;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto& proxy = *proxies[static_cast<std::size_t>(c)];
        for (int i = 0; i < kCallsPerClient; ++i) {
          std::string failure;
          try {
            failure = call(proxy, c, round * 1000 + i);
          } catch (const Error& error) {
            failure = error.Description();
          }
          if (failure.empty()) continue;
          ++failed;
          std::lock_guard lock(mutex);
          if (firstFailure.empty()) firstFailure = failure;
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  auto calls = static_cast<double>(state.iterations()) * clients * kCallsPerClient;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["calls"] = calls;
  state.counters["failed"] = failed.load();
  state.counters["failed_pct"] = 100.0 * failed.load() / calls;
  if (conflictsBefore >= 0) {
    state.counters["conflicts_per_call"] = (LoggedConflicts() - conflictsBefore) / calls;
  }
  state.SetLabel(firstFailure.substr(0, 80));
}

// Every round runs once, timed by the wall clock: its clients and daemons
// work in threads and processes of their own.
void OneTimedRound(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"clients", "daemons"})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

std::string Save(PortalService& proxy, std::int32_t parent, int client, int call) {
  auto cs = TheBench().demo.fixture->ConnectionString();
  testing::SaveItemWithTwoAttributes(proxy, cs, parent, TheBench().base,
                                     "S" + std::to_string(client) + "-" + std::to_string(call));
  return {};
}

void BM_SavesOnSharedItems(benchmark::State& state) {
  auto& store = TheBench().demo;
  Round(state, store, [&](PortalService& proxy, int client, int call) {
    return Save(proxy, store.parents[0], client, call);
  });
}
BENCHMARK(BM_SavesOnSharedItems)
    ->Args({4, 2})
    ->Args({16, 1})
    ->Args({16, 2})
    ->Args({64, 4})
    ->Apply(OneTimedRound);

void BM_SavesUnderOwnParents(benchmark::State& state) {
  auto& store = TheBench().loaded;
  Round(state, store, [&](PortalService& proxy, int client, int call) {
    return Save(proxy, store.parents[static_cast<std::size_t>(client)], client, call);
  });
}
BENCHMARK(BM_SavesUnderOwnParents)->Args({16, 2})->Args({64, 4})->Apply(OneTimedRound);

void BM_CommitDataToOneValue(benchmark::State& state) {
  auto& bench = TheBench();
  Round(state, bench.demo, [&](PortalService& proxy, int client, int call) {
    auto cs = bench.demo.fixture->ConnectionString();
    bool flag = false;
    auto table = testing::WriteTable(bench.setPoint, std::to_string(client * 100000 + call));
    return CStr(proxy.CommitData(cs, flag, table));
  });
}
BENCHMARK(BM_CommitDataToOneValue)->Args({16, 2})->Args({64, 4})->Apply(OneTimedRound);

std::int32_t NewItem(const testing::PortalFixture& fixture, std::int32_t parent, std::int16_t type,
                     const std::string& name) {
  auto cs = fixture.ConnectionString();
  std::string myName = name, description;
  std::int32_t id = 0, icon = 0;
  TextList permissions{"1,31"}, empty{""};
  Variant ids;
  fixture.Service()->SaveItem(cs, id, parent, type, icon, myName, description, permissions, empty,
                              empty, empty, ids);
  return id;
}

// kLoadedItems items with a permission each under a new top-level group,
// and a parent of its own for every client.
void Load(Store& store) {
  auto& fixture = *store.fixture;
  auto group = NewItem(fixture, -1, 64, "Loaded");
  {
    portal::PostgresConnection connection(fixture.Stores().postgres.at(fixture.Name()));
    auto id = std::to_string(group);
    connection.Execute("INSERT INTO items(parent_id, type_id, name) SELECT " + id +
                       ", 32, 'Loaded ' || g FROM generate_series(1, " +
                       std::to_string(kLoadedItems) + ") g");
    connection.Execute(
        "INSERT INTO item_permissions(item_id, login_id, flags)"
        " SELECT id, 1, 31 FROM items WHERE parent_id = " +
        id);
    connection.Execute("ANALYZE");
  }
  for (int c = 0; c < kMostClients; ++c) {
    store.parents.push_back(NewItem(fixture, group, 64, "Client " + std::to_string(c)));
  }
}

void ForkDaemons(Store& store) {
  while (store.daemons.size() < kMostDaemons) {
    store.daemons.push_back(std::make_unique<bench::PortalServerProcess>(
        store.fixture->DataFolder(), 8, store.fixture->Stores().postgres));
  }
}

// Each daemon asked once, so that the admin's login is checked (and
// remembered) before the rounds.
void WarmDaemons(Store& store) {
  for (auto& daemon : store.daemons) {
    auto remoting = CreateHttpRemoting();
    remoting->Timeout(60000);
    auto proxy = remoting->CreateObject("KivPortal.KivData", daemon->Address());
    auto cs = store.fixture->ConnectionString();
    proxy->TestConnection(cs);
  }
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  using namespace kiv;
  auto& run = TheBench();
  run.cluster = std::make_unique<bench::PostgresCluster>();
  {
    run.demo.fixture = std::make_unique<kiv::testing::PortalFixture>();
    run.loaded.fixture = std::make_unique<kiv::testing::PortalFixture>();
    auto& demo = *run.demo.fixture;
    run.base = demo.AttributeId({"Templates", "Attribute catalogue"}, "Flow");
    run.setPoint = demo.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Setpoint");
    run.demo.parents.push_back(demo.ItemId({"Demo Plant", "North Area"}));
    Load(run.loaded);
    // Every daemon is forked before the first client thread starts.
    for (auto* store : {&run.demo, &run.loaded}) ForkDaemons(*store);
    for (auto* store : {&run.demo, &run.loaded}) WarmDaemons(*store);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The last daemon first: each child holds the stop pipes of those made
    // before it, so an earlier one sees its pipe close only after them.
    for (auto* store : {&run.loaded, &run.demo}) {
      while (!store->daemons.empty()) store->daemons.pop_back();
    }
    run.loaded.fixture.reset();
    run.demo.fixture.reset();
  }
  run.cluster.reset();
  return 0;
}
