// The portal daemon's limits against hostile clients, and the client's
// against a hostile server (bench/README.md):
// - the daemon's peak memory for one 31 MiB body of tiny values, before any
//   login;
// - the latency of normal calls while 64 connections from the same address
//   send their request headers one byte per second;
// - the client's peak memory for a 128 MiB answer of zeros.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "support/raw_http.hpp"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// {"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x",[0,0,...]]}
std::string ZerosRequest(std::size_t bytes) {
  // The array opens with its first 0 so that the loop can append ",0" pairs and still leave valid
  // JSON. A pair goes in while it and the closing brackets fit, so for any size above the fixed
  // text the result is bytes long or one byte shorter.
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x",[0)";
  const std::string end = "]]}";
  while (body.size() + 2 + end.size() <= bytes) body += ",0";
  return body + end;
}

void BM_DaemonMemoryFor31MiBBody(benchmark::State& state) {
  auto& portal = bench::Portal();
  auto pid = std::to_string(portal.server->Pid());
  auto body = ZerosRequest(31u << 20);
  double idle = 0;
  double peak = 0;
  double after = 0;
  std::string answer;
  for (auto _ : state) {
    idle = bench::ProcessMemoryMiB("VmRSS", pid);
    // Without the reset, VmHWM would still hold the peak of the daemon's own start-up. idle is
    // read just before, so both figures share a starting point.
    bench::ResetPeakMemory(pid);
    int fd = testing::ConnectLoopback(portal.server->Port());
    testing::SendAll(fd, testing::PostHeader(body.size()) + body);
    answer = testing::ReadUntilClosed(fd);
    close(fd);
    peak = bench::ProcessMemoryMiB("VmHWM", pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    after = bench::ProcessMemoryMiB("VmRSS", pid);
  }
  double bodyMiB = static_cast<double>(body.size()) / (1 << 20);
  state.counters["idle_MiB"] = idle;
  state.counters["peak_over_idle_MiB"] = peak - idle;
  state.counters["times_body"] = (peak - idle) / bodyMiB;
  state.counters["kept_after_MiB"] = after - idle;
  state.SetLabel(answer.substr(answer.find("\r\n\r\n") + 4, 120));
}
BENCHMARK(BM_DaemonMemoryFor31MiBBody)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kSlowConnections = 64;

void BM_CallWithSlowHeaders(benchmark::State& state) {
  auto& portal = bench::Portal();
  std::vector<int> slow;
  std::atomic<bool> done{false};
  for (int i = 0; i < kSlowConnections; ++i) {
    // The header line is left without its line end, so the request stays incomplete and the
    // feeder's bytes just lengthen the X-Slow value.
    slow.push_back(testing::ConnectLoopback(portal.server->Port()));
    testing::SendAll(slow.back(), "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  std::thread feeder([&] {
    while (!done) {
      for (int fd : slow) testing::SendAll(fd, "x");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(10'000);
  std::vector<double> latencies;
  std::int64_t failures = 0;
  for (auto _ : state) {
    // The proxy is made before the clock is read, so its cost stays out of latencies, though it
    // counts in the time the benchmark library reports.
    auto proxy = remoting->CreateObject("KivPortal.KivData", portal.server->Address());
    auto begin = Clock::now();
    try {
      benchmark::DoNotOptimize(proxy->RegisteredServers());
    } catch (const Error&) {
      ++failures;
    }
    // Failed calls are recorded too: a quick refusal lowers the median, so the latencies have to
    // be read beside the failures counter.
    latencies.push_back(MillisecondsSince(begin));
  }
  // The feeder looks at done once per round, so the join can take about a second. It comes before
  // the closes because the thread still writes to these descriptors.
  done = true;
  feeder.join();
  for (int fd : slow) close(fd);
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["max_ms"] = latencies.back();
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_CallWithSlowHeaders)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Answers the first request on its port with count zeros, written in pieces.
void ServeZeros(int listener, std::size_t bytes) {
  int fd = accept(listener, nullptr, nullptr);
  char buffer[4096];
  [[maybe_unused]] auto got = recv(fd, buffer, sizeof(buffer), 0);
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"value":[0)";
  const std::string tail = R"(],"byref":[]}})";
  // head already holds the first 0, so the rest is whole ",0" pairs. For 128 MiB (134,217,728
  // bytes), less 44 of head and 14 of tail, that is 67,108,835 pairs.
  std::size_t pairs = (bytes - head.size() - tail.size()) / 2;
  std::string chunk;
  // 32768 pairs make a 64 KiB chunk. This thread shares the process with the client being
  // measured, so an answer built whole would show up in growth_MiB.
  for (int i = 0; i < 32768; ++i) chunk += ",0";
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(head.size() + 2 * pairs + tail.size()) + "\r\n\r\n";
  bool open = testing::SendAll(fd, header + head);
  // sent counts pairs, not bytes. The last of the 2048 chunks for 128 MiB is cut to 32,739 pairs,
  // and a failed send, as when the client hangs up early, ends the loop.
  for (std::size_t sent = 0; open && sent < pairs; sent += chunk.size() / 2) {
    auto n = std::min(pairs - sent, chunk.size() / 2);
    open = testing::SendAll(fd, std::string_view(chunk).substr(0, 2 * n));
  }
  if (open) testing::SendAll(fd, tail);
  close(fd);
}

void BM_ClientMemoryFor128MiBAnswer(benchmark::State& state) {
  double growth = 0;
  std::string outcome;
  for (auto _ : state) {
    int port = 0;
    int listener = testing::ListenLoopback(port);
    std::thread server(ServeZeros, listener, std::size_t{128} << 20);
    auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData",
                                                    "http://127.0.0.1:" + std::to_string(port));
    // Freed heap pages go back to the system first; otherwise the client could reuse them and its
    // growth would look smaller.
    malloc_trim(0);
    auto before = bench::ProcessMemoryMiB("VmRSS");
    bench::ResetPeakMemory();
    try {
      std::string cs = "cs";
      auto value = proxy->TestConnection(cs);
      outcome = "answer read";
    } catch (const Error& e) {
      // An Error is a result here, not a failure: its description becomes the label.
      outcome = e.Description();
    }
    growth = bench::ProcessMemoryMiB("VmHWM") - before;
    server.join();
    close(listener);
  }
  state.counters["growth_MiB"] = growth;
  state.SetLabel(outcome);
}
BENCHMARK(BM_ClientMemoryFor128MiBAnswer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  return kiv::bench::RunWithPortal(argc, argv, {}, kiv::portal::RpcServerOptions{}.threads);
}
