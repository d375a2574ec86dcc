// Small calls at once: 32 clients, each with its own keep-alive connection,
// posting the Elements call of the demo plant's top level as fast as they
// are answered, against the portal daemon (default settings, 8 threads) and,
// as the anchor, a bare cpp-httplib handler served with the same threads,
// gate and keep-alive settings that answers every POST with the daemon's own
// answer bytes. Both run in child processes and are loaded by the same
// generator, in alternating rounds of the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "portal_server_process.hpp"
#include "rpc/gated_server.hpp"

namespace kiv {
namespace {

constexpr int kClients = 32;
constexpr int kRounds = 3;  // of each server, alternating
constexpr auto kRoundTime = std::chrono::seconds(2);

std::string ElementsRequest() {
  // The connection string goes in unescaped, so it must hold no quote or backslash.
  return R"({"jsonrpc":"2.0","id":1,"method":"Elements","params":[")" +
         bench::Portal().fixture->ConnectionString() + R"(",0,-1]})";
}

// The anchor: cpp-httplib behind the daemon's gate with the daemon's
// settings (rpc_server.cpp), one fixed answer for every POST /rpc.
bench::Serving ServeBare(const std::string& answer) {
  const portal::RpcServerOptions defaults;
  portal::GateLimits limits;
  limits.workers = defaults.threads;
  limits.maxConnections = defaults.maxConnections;
  limits.maxPerAddress = defaults.maxConnectionsPerAddress;
  // 1000 requests and 5 seconds are set twice, for the gate here and for cpp-httplib below; a
  // change to one needs the same change to the other.
  limits.maxRequestsPerConnection = 1000;
  limits.keepAliveIdle = std::chrono::seconds(5);
  limits.headerDeadline = std::chrono::milliseconds(defaults.headerDeadlineMs);
  auto http = std::make_shared<portal::GatedServer>(limits, nullptr);
  http->set_payload_max_length(defaults.maxBodyBytes);
  http->set_keep_alive_max_count(1000);
  http->set_keep_alive_timeout(5);
  http->set_tcp_nodelay(true);
  http->Post("/rpc", [answer](const httplib::Request&, httplib::Response& response) {
    response.body = answer;
    response.set_header("Content-Type", "application/json");
  });
  const int port = http->bind_to_any_port("127.0.0.1");
  http->StartGate();
  // The port is bound and the gate started before this thread listens. The wait below then holds
  // the port back until the server runs, so the parent does not send calls too early.
  auto listener = std::make_shared<std::thread>([http] { http->listen_after_bind(); });
  while (!http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The closure shares ownership of the server and its thread, which keeps both alive after this
  // function returns. stop comes first because it makes listen_after_bind return, and the join
  // waits for that.
  return {port, [http, listener] {
            http->stop();
            listener->join();
            http->StopGate();
          }};
}

std::string FetchAnswer(int port, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  auto result = client.Post("/rpc", body, "application/json");
  // The body is checked as well as the status, because this text becomes the anchor's fixed answer
  // and its size is what both servers' answers are held to.
  if (!result || result->status != 200 || result->body.find("\"result\"") == std::string::npos) {
    throw std::runtime_error("the portal did not answer the Elements call");
  }
  return result->body;
}

struct Load {
  std::int64_t calls = 0;
  std::int64_t failures = 0;
  double seconds = 0;
  double serverCpu = 0;
  std::vector<double> latencies;  // milliseconds
};

// kClients threads posting body to port (served by process pid) for
// kRoundTime.
void Generate(int port, pid_t pid, const std::string& body, std::size_t answerSize, Load& load) {
  const double cpuBefore = bench::ProcessCpuSeconds(std::to_string(pid));
  // Each thread writes to its own slot, so no lock is needed; the slots are merged after the
  // joins.
  std::vector<std::vector<double>> latencies(kClients);
  std::vector<std::int64_t> failures(kClients, 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  auto begin = std::chrono::steady_clock::now();
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      while (!go.load()) std::this_thread::yield();
      // A call started just before end still runs to its finish, so a round lasts a little longer
      // than kRoundTime. That is why load.seconds adds the measured time instead of the constant.
      const auto end = begin + kRoundTime;
      auto& mine = latencies[c];
      for (auto now = std::chrono::steady_clock::now(); now < end;) {
        auto result = client.Post("/rpc", body, "application/json");
        auto after = std::chrono::steady_clock::now();
        // Comparing sizes keeps the check cheap under load. A failed call still counts in calls
        // and in latencies.
        if (!result || result->status != 200 || result->body.size() != answerSize) ++failures[c];
        mine.push_back(std::chrono::duration<double, std::milli>(after - now).count());
        now = after;
      }
    });
  }
  // begin is set again so that creating the threads is not timed. It must come before go, whose
  // atomic store makes the new value visible to the waiting threads.
  begin = std::chrono::steady_clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  load.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  load.serverCpu += bench::ProcessCpuSeconds(std::to_string(pid)) - cpuBefore;
  for (int c = 0; c < kClients; ++c) {
    load.calls += static_cast<std::int64_t>(latencies[c].size());
    load.failures += failures[c];
    load.latencies.insert(load.latencies.end(), latencies[c].begin(), latencies[c].end());
  }
}

// Sorts the caller's vector in place and rounds the rank down, without interpolation: for 200
// values and p = 0.99, 0.99 * 199 = 197.01 picks index 197.
double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::unique_ptr<bench::ServerProcess>& Bare() {
  static std::unique_ptr<bench::ServerProcess> bare;
  return bare;
}
std::string& Answer() {
  static std::string answer;
  return answer;
}

void BM_ElementsCalls(benchmark::State& state) {
  const auto body = ElementsRequest();
  const auto& server = *bench::Portal().server;
  const auto& anchor = *Bare();
  Load portal, bare;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Generate(anchor.Port(), anchor.Pid(), body, Answer().size(), bare);
      Generate(server.Port(), server.Pid(), body, Answer().size(), portal);
    }
  }
  const double portalRate = static_cast<double>(portal.calls) / portal.seconds;
  const double bareRate = static_cast<double>(bare.calls) / bare.seconds;
  const double portalP99 = Percentile(portal.latencies, 0.99);
  const double bareP99 = Percentile(bare.latencies, 0.99);
  state.counters["calls_per_s"] = portalRate;
  state.counters["bare_calls_per_s"] = bareRate;
  state.counters["rate_ratio"] = portalRate / bareRate;
  state.counters["p50_ms"] = Percentile(portal.latencies, 0.50);
  state.counters["bare_p50_ms"] = Percentile(bare.latencies, 0.50);
  state.counters["p99_ms"] = portalP99;
  state.counters["bare_p99_ms"] = bareP99;
  state.counters["p99_ratio"] = portalP99 / bareP99;
  // CPU seconds become microseconds per call: 6 s over 300,000 calls gives 20.
  state.counters["server_cpu_us_per_call"] =
      portal.serverCpu * 1e6 / static_cast<double>(portal.calls);
  state.counters["bare_cpu_us_per_call"] = bare.serverCpu * 1e6 / static_cast<double>(bare.calls);
  state.counters["failures"] = static_cast<double>(portal.failures + bare.failures);
  // One failed call marks the whole run as an error, since failed calls are part of the rates and
  // percentiles above.
  if (portal.failures + bare.failures > 0) state.SkipWithError("calls failed");
}
BENCHMARK(BM_ElementsCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  const int result =
      kiv::bench::RunWithPortal(argc, argv, {}, kiv::portal::RpcServerOptions{}.threads, {}, [] {
        // The portal daemon is already serving when this runs. The answer must be fetched before
        // the anchor is forked, because the child serves the copy it inherits at the fork.
        kiv::Answer() =
            kiv::FetchAnswer(kiv::bench::Portal().server->Port(), kiv::ElementsRequest());
        kiv::Bare() = std::make_unique<kiv::bench::ServerProcess>(
            [] { return kiv::ServeBare(kiv::Answer()); });
      });
  // The anchor was forked after the daemon and holds a copy of the writing end of its stop pipe.
  // The daemon could still end first, inside RunWithPortal, because ServerProcess sends a byte and
  // does not rely on the pipe closing.
  kiv::Bare().reset();
  return result;
}
