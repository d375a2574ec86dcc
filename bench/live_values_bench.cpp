// Live values over HTTP, against daemons in child processes: the latency from
// a CommitData's answer to a subscriber receiving the value (10,000 followed
// single values, 1,000 writes per second spread over them), on SQLite with
// the writer at the same daemon and on PostgreSQL with the writer at a
// second daemon; memory and CPU of 1,000 idle subscribers (each with a
// parked Changes call on a connection of its own); deliveries per second to
// one client at saturation; and the daemon's CPU for the same writes seen by
// a subscriber against seen by polling DataRequest every second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "portal_admin.hpp"
#include "portal_server_process.hpp"
#include "postgres_cluster.hpp"
#include "support/raw_http.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttributes = 10'000;
constexpr int kWritesPerSecond = 1'000;
constexpr int kWriters = 4;
constexpr auto kRun = std::chrono::seconds(10);
constexpr int kIdleSubscribers = 1'000;

struct Setup {
  std::unique_ptr<testing::PortalFixture> fixture;
  std::vector<std::int32_t> attributes;
};

// kAttributes single values (Double) under a new item, as copies of the
// demo's Setpoint.
std::vector<std::int32_t> AddAttributes(testing::PortalFixture& fixture) {
  auto setpoint = fixture.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Setpoint");
  auto parent = fixture.ItemId({"Demo Plant", "North Area"});
  std::vector<std::int32_t> ids;
  portal::WithDatabase(fixture.Stores(), fixture.Name(), [&](portal::Connection& db) {
    auto& item = db.Prepare(
        "INSERT INTO items(parent_id, type_id, name, description, icon_id)"
        " VALUES (?1, 32, 'Live values', '', 0)");
    item.Bind(1, std::int64_t{parent}).Run();
    auto itemId = db.LastInsertId();
    auto& insert = db.Prepare(
        "INSERT INTO attributes(item_id, base_id, name, description, data_type_id,"
        " data_format_id, icon_id, source) SELECT ?1, base_id, ?2, '', data_type_id,"
        " data_format_id, icon_id, source FROM attributes WHERE id = ?3");
    for (int i = 0; i < kAttributes; ++i) {
      insert.Start().Bind(1, itemId).Bind(2, "V" + std::to_string(i));
      insert.Bind(3, std::int64_t{setpoint}).Run();
      ids.push_back(static_cast<std::int32_t>(db.LastInsertId()));
    }
  });
  return ids;
}

Setup MakeSetup() {
  Setup setup;
  testing::PortalFixtureOptions options;
  options.demoSampleMinutes = 10;
  setup.fixture = std::make_unique<testing::PortalFixture>(options);
  setup.attributes = AddAttributes(*setup.fixture);
  return setup;
}

// A daemon in a child process with room for the idle subscribers.
std::unique_ptr<bench::ServerProcess> StartDaemon(const Setup& setup) {
  auto folder = setup.fixture->DataFolder();
  auto postgres = setup.fixture->Stores().postgres;
  return std::make_unique<bench::ServerProcess>([folder, postgres] {
    portal::PortalOptions options;
    options.dataFolder = folder;
    options.postgresStores = postgres;
    options.hashCost = portal::HashCost::Minimum;
    options.subscriptions.maxLoginSubscriptions = 2 * kIdleSubscribers;
    options.subscriptions.maxLoginWaitingCalls = 2 * kIdleSubscribers;
    portal::RpcServerOptions serverOptions;
    serverOptions.maxConnections = 4 * kIdleSubscribers;
    serverOptions.maxConnectionsPerAddress = 4 * kIdleSubscribers;
    auto server = std::make_shared<portal::RpcServer>(portal::Open(options), serverOptions);
    return bench::Serving{server->Start(), [server] { server->Stop(); }};
  });
}

struct Run {
  Setup sqlite;
  Setup postgres;
  std::unique_ptr<bench::PostgresCluster> cluster;
  std::unique_ptr<bench::ServerProcess> sqliteDaemon;
  std::unique_ptr<bench::ServerProcess> postgresSubscriberSide;
  std::unique_ptr<bench::ServerProcess> postgresWriterSide;
};

Run& TheRun() {
  static Run run;
  return run;
}

PortalServicePtr Client(const bench::ServerProcess& daemon) {
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(120'000);
  return remoting->CreateObject("KivPortal.KivData", daemon.Address());
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

// Writers of value k (0, 1, ...) into random attributes, paced to rate per
// second in all (0: as fast as they go), rowsPerCall values per CommitData,
// until stop; ack[k] is when k's CommitData answered.
class Writers {
 public:
  Writers(const bench::ServerProcess& daemon, const Setup& setup, int rate, std::size_t capacity,
          std::size_t rowsPerCall = 1)
      : acks_(capacity) {
    auto cs = setup.fixture->ConnectionString();
    for (int w = 0; w < kWriters; ++w) {
      threads_.emplace_back([this, &daemon, &setup, rate, cs, w, rowsPerCall] {
        auto client = Client(daemon);
        std::mt19937 random(static_cast<unsigned>(w));
        std::uniform_int_distribution<std::size_t> pick(0, setup.attributes.size() - 1);
        auto next = Clock::now();
        const auto pace = rate > 0 ? std::chrono::nanoseconds(1'000'000'000LL * kWriters / rate)
                                   : std::chrono::nanoseconds(0);
        while (!stop_) {
          auto k = count_.fetch_add(1);
          if (k >= acks_.size()) break;
          auto table =
              testing::MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                                 {{Variant(setup.attributes[pick(random)]), std::to_string(k)}});
          auto myCs = cs;
          bool flag = false;
          client->CommitData(myCs, flag, table);
          acks_[k] = Clock::now();
          if (rate > 0) {
            next += pace;
            std::this_thread::sleep_until(next);
          }
        }
      });
    }
  }
  ~Writers() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  std::size_t Written() const { return std::min<std::size_t>(count_, acks_.size()); }
  Clock::time_point Ack(std::size_t k) const { return acks_[k]; }

 private:
  std::vector<Clock::time_point> acks_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A subscriber of every attribute that notes when each value k arrived and
// how many deliveries (answers with changes) it had.
class Subscriber {
 public:
  Subscriber(const bench::ServerProcess& daemon, const Setup& setup, std::size_t capacity)
      : arrivals_(capacity), client_(Client(daemon)), cs_(setup.fixture->ConnectionString()) {
    IdList ids(setup.attributes.begin(), setup.attributes.end());
    id_ = TextOf(client_->Subscribe(cs_, ids, sequence_));
    thread_ = std::thread([this] {
      while (!stop_) {
        auto cs = cs_;
        auto answer = client_->Changes(cs, id_, sequence_, 1000);
        auto now = Clock::now();
        auto changes = answer.Get<VariantArray>()->at(0).As<Recordset>();
        if (changes->StoredRowCount() > 0) ++deliveries_;
        for (std::size_t r = 0; r < changes->StoredRowCount(); ++r) {
          auto k = static_cast<std::size_t>(CDbl(changes->StoredValue(r, 3)));
          if (k < arrivals_.size()) arrivals_[k] = now;
          ++received_;
        }
      }
    });
  }
  ~Subscriber() { Stop(); }
  void Stop() {
    stop_ = true;
    if (!thread_.joinable()) return;
    thread_.join();
    auto cs = cs_;
    client_->Unsubscribe(cs, id_);
  }
  std::size_t Received() const { return received_; }
  std::size_t Deliveries() const { return deliveries_; }
  Clock::time_point Arrival(std::size_t k) const { return arrivals_[k]; }

 private:
  std::vector<Clock::time_point> arrivals_;
  PortalServicePtr client_;
  std::string cs_;
  std::string id_;
  double sequence_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::atomic<std::size_t> deliveries_{0};
  std::thread thread_;
};

constexpr std::size_t kCapacity = kWritesPerSecond * 12;

// p50/p99/max in ms of value k's arrival after its acknowledgement, with the
// first second left out; a value that arrived before its writer had the
// answer counts as 0.
void Latency(benchmark::State& state, const bench::ServerProcess& writerSide,
             const bench::ServerProcess& subscriberSide, const Setup& setup) {
  for (auto _ : state) {
    Subscriber subscriber(subscriberSide, setup, kCapacity);
    Writers writers(writerSide, setup, kWritesPerSecond, kCapacity);
    std::this_thread::sleep_for(kRun);
    writers.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    subscriber.Stop();
    std::vector<double> latencies;
    std::size_t lost = 0;
    for (std::size_t k = kWritesPerSecond; k < writers.Written(); ++k) {
      if (subscriber.Arrival(k) == Clock::time_point{}) {
        ++lost;
        continue;
      }
      auto ms = std::chrono::duration<double, std::milli>(subscriber.Arrival(k) - writers.Ack(k));
      latencies.push_back(std::max(0.0, ms.count()));
    }
    state.counters["writes"] = static_cast<double>(writers.Written());
    state.counters["not_received"] = static_cast<double>(lost);
    state.counters["p50_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = Percentile(latencies, 1.0);
    state.counters["deliveries"] = static_cast<double>(subscriber.Deliveries());
  }
}

void BM_LatencySqlite(benchmark::State& state) {
  auto& run = TheRun();
  Latency(state, *run.sqliteDaemon, *run.sqliteDaemon, run.sqlite);
}

void BM_LatencyPostgresSecondDaemon(benchmark::State& state) {
  auto& run = TheRun();
  Latency(state, *run.postgresWriterSide, *run.postgresSubscriberSide, run.postgres);
}

// Deliveries and changes per second to one subscriber while four writers
// commit 100 values per call as fast as they can.
void BM_SaturatedSubscriber(benchmark::State& state) {
  auto& run = TheRun();
  for (auto _ : state) {
    constexpr std::size_t kMany = 10'000'000;
    Subscriber subscriber(*run.sqliteDaemon, run.sqlite, kMany);
    auto start = Clock::now();
    Writers writers(*run.sqliteDaemon, run.sqlite, 0, kMany, 100);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    writers.Stop();
    auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    subscriber.Stop();
    state.counters["writes_per_s"] = static_cast<double>(writers.Written()) / seconds;
    state.counters["deliveries_per_s"] = static_cast<double>(subscriber.Deliveries()) / seconds;
    state.counters["changes_per_s"] = static_cast<double>(subscriber.Received()) / seconds;
    state.counters["changes_per_delivery"] =
        static_cast<double>(subscriber.Received()) /
        static_cast<double>(std::max<std::size_t>(1, subscriber.Deliveries()));
  }
}

// The daemon's memory and CPU with kIdleSubscribers subscriptions (ten
// attributes each), each with a Changes call parked on its own connection
// (raw sockets), against the daemon before them.
void BM_IdleSubscribers(benchmark::State& state) {
  auto& run = TheRun();
  auto& daemon = *run.sqliteDaemon;
  const auto pid = std::to_string(daemon.Pid());
  for (auto _ : state) {
    auto client = Client(daemon);
    auto cs = run.sqlite.fixture->ConnectionString();
    auto before = bench::ProcessMemoryMiB("VmRSS", pid);
    auto idleBefore = bench::ProcessCpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    auto idleCpu = bench::ProcessCpuSeconds(pid) - idleBefore;
    std::vector<int> sockets;
    for (int i = 0; i < kIdleSubscribers; ++i) {
      IdList ids(run.sqlite.attributes.begin() + i * 10,
                 run.sqlite.attributes.begin() + i * 10 + 10);
      double sequence = 0;
      auto myCs = cs;
      auto id = TextOf(client->Subscribe(myCs, ids, sequence));
      auto body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Changes\",\"params\":[\"" + cs +
                  "\",\"" + id + "\"," + std::to_string(static_cast<long long>(sequence)) +
                  ",60000]}";
      auto request =
          "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      int fd = testing::ConnectLoopback(daemon.Port());
      testing::SendAll(fd, request);
      sockets.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto parked = bench::ProcessMemoryMiB("VmRSS", pid);
    auto cpuBefore = bench::ProcessCpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    auto cpu = bench::ProcessCpuSeconds(pid) - cpuBefore;
    for (int fd : sockets) close(fd);
    state.counters["rss_before_mib"] = before;
    state.counters["rss_parked_mib"] = parked;
    state.counters["rss_growth_mib"] = parked - before;
    state.counters["cpu_ms_per_s"] = cpu * 1000.0 / 10.0;
    state.counters["cpu_ms_per_s_before"] = idleCpu * 1000.0 / 10.0;
  }
}

// The daemon's CPU per second over kRun while the writers write at
// kWritesPerSecond: alone (range 0), with a subscriber of every attribute
// (1), with a poller that asks DataRequest for every attribute each second
// (2).
void BM_DaemonCpuSubscribingOrPolling(benchmark::State& state) {
  auto& run = TheRun();
  auto& daemon = *run.sqliteDaemon;
  const auto pid = std::to_string(daemon.Pid());
  const auto mode = state.range(0);
  for (auto _ : state) {
    std::unique_ptr<Subscriber> subscriber;
    if (mode == 1) subscriber = std::make_unique<Subscriber>(daemon, run.sqlite, kCapacity);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> polls{0};
    std::thread poller;
    if (mode == 2) {
      poller = std::thread([&] {
        auto client = Client(daemon);
        std::vector<std::vector<Variant>> rows;
        for (auto id : run.sqlite.attributes) {
          rows.push_back({Variant(id), std::string(), std::string(), std::string(),
                          Variant(std::int32_t{-1})});
        }
        auto next = Clock::now();
        while (!stop) {
          auto table = testing::MakeTable({{"AttribID", adInteger, 8},
                                           {"Alias", adVarChar, 256},
                                           {"ParamName", adVarChar, 50},
                                           {"ParamValue", adVarChar, 255},
                                           {"ArrayIndex", adInteger, 4}},
                                          rows);
          auto cs = run.sqlite.fixture->ConnectionString();
          client->DataRequest(cs, false, table);
          ++polls;
          next += std::chrono::seconds(1);
          std::this_thread::sleep_until(next);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto cpuBefore = bench::ProcessCpuSeconds(pid);
    Writers writers(daemon, run.sqlite, kWritesPerSecond, kCapacity);
    std::this_thread::sleep_for(kRun);
    writers.Stop();
    auto cpu = bench::ProcessCpuSeconds(pid) - cpuBefore;
    stop = true;
    if (poller.joinable()) poller.join();
    state.counters["daemon_cpu_ms_per_s"] =
        cpu * 1000.0 / std::chrono::duration<double>(kRun).count();
    state.counters["writes"] = static_cast<double>(writers.Written());
    if (subscriber) state.counters["received"] = static_cast<double>(subscriber->Received());
    if (mode == 2) state.counters["polls"] = static_cast<double>(polls);
  }
}

BENCHMARK(BM_LatencySqlite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LatencyPostgresSecondDaemon)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleSubscribers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SaturatedSubscriber)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DaemonCpuSubscribingOrPolling)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  // Room for the idle subscribers' sockets.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  auto& run = kiv::TheRun();
  // The SQLite fixture first: the cluster's start makes the next one a
  // PostgreSQL schema. Every daemon is forked before any thread starts.
  run.sqlite = kiv::MakeSetup();
  run.cluster = std::make_unique<kiv::bench::PostgresCluster>();
  run.postgres = kiv::MakeSetup();
  run.sqliteDaemon = kiv::StartDaemon(run.sqlite);
  run.postgresSubscriberSide = kiv::StartDaemon(run.postgres);
  run.postgresWriterSide = kiv::StartDaemon(run.postgres);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  run.sqliteDaemon.reset();
  run.postgresSubscriberSide.reset();
  run.postgresWriterSide.reset();
  run.postgres.fixture.reset();
  run.sqlite.fixture.reset();
  run.cluster.reset();
  return 0;
}
