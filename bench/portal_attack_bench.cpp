// The daemon program (kiv-portal serve, with its defaults) under two attacks
// before any login, from loopback source addresses bound by this process
// (bench/README.md, "portal_attack_bench"):
// - BM_BodyFlood: 256 connections from 4 addresses, each sending a 32 MiB
//   body slowly: the daemon's peak memory, and what it still holds a second
//   after the connections have closed;
// - BM_ManyAddressGuessing: 250 addresses guessing the administrator's
//   password as fast as they are answered: the guesses checked per second,
//   and the latency of unrelated calls meanwhile.
// KIV_BENCH_DAEMON names the kiv-portal program to run (default: this
// build's), so that an older build can be measured by the same code.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "support/raw_http.hpp"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench-admin-password";

double SecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string DaemonProgram() {
  const char* chosen = std::getenv("KIV_BENCH_DAEMON");
  return chosen && *chosen ? chosen : KIV_PORTAL_DAEMON;
}

// kiv-portal serve on a demo database of its own (the administrator's
// password hashed at the default cost), in a child process; its standard
// error read line by line on a thread of this process.
class Daemon {
 public:
  explicit Daemon(std::function<void(const std::string&)> onLogLine)
      : onLogLine_(std::move(onLogLine)) {
    auto pattern = (std::filesystem::temp_directory_path() / "kiv-attack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    setenv("KIV_PORTAL_ADMIN_PASSWORD", kPassword, 1);
    const auto init =
        DaemonProgram() + " init --data " + folder_.string() + " --name plant --demo > /dev/null";
    if (std::system(init.c_str()) != 0) throw std::runtime_error("kiv-portal init failed");
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      const auto program = DaemonProgram();
      const auto data = folder_.string();
      execl(program.c_str(), program.c_str(), "serve", "--data", data.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto colon = line.rfind(':');
    if (!line.starts_with("listening on") || colon == std::string::npos) {
      throw std::runtime_error("the daemon did not start: " + line);
    }
    port_ = std::stoi(line.substr(colon + 1));
    log_ = std::thread([this, fd = err[0]] {
      std::string text;
      char buffer[4096];
      while (true) {
        auto got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
          if (onLogLine_) onLogLine_(text.substr(0, end));
          text.erase(0, end + 1);
        }
      }
      close(fd);
    });
  }

  ~Daemon() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    log_.join();
    std::filesystem::remove_all(folder_);
  }

  int Port() const { return port_; }
  std::string Pid() const { return std::to_string(pid_); }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::function<void(const std::string&)> onLogLine_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::thread log_;
};

// {"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x",[0,0,...]]}
// of exactly `bytes` bytes.
std::string ZerosBody(std::size_t bytes) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x",[0)";
  const std::string tail = "]]}";
  std::string body = head;
  body.reserve(bytes);
  while (body.size() + 2 + tail.size() <= bytes) body += ",0";
  while (body.size() + tail.size() < bytes) body += ' ';
  return body + tail;
}

constexpr int kFloodConnections = 256;
constexpr int kFloodAddresses = 4;  // 64 each: the daemon's cap per address
constexpr std::size_t kFloodBody = std::size_t{32} << 20;
constexpr double kFloodSeconds = 30;    // to send each body: well within its deadline
constexpr double kMemoryCapMiB = 4096;  // the flood stops here, to spare the machine

void BM_BodyFlood(benchmark::State& state) {
  const auto body = ZerosBody(kFloodBody);
  const auto head = testing::PostHeader(body.size());
  for (auto _ : state) {
    Daemon daemon({});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle = bench::ProcessMemoryMiB("VmRSS", daemon.Pid());
    bench::ResetPeakMemory(daemon.Pid());
    struct Sender {
      int fd;
      std::size_t sent = 0;  // of head + body
      bool answered = false;
      std::string answer;
    };
    std::vector<Sender> senders;
    for (int i = 0; i < kFloodConnections; ++i) {
      auto source = "127.0.3." + std::to_string(1 + i % kFloodAddresses);
      senders.push_back({testing::ConnectLoopbackFrom(daemon.Port(), source), 0, false, {}});
      fcntl(senders.back().fd, F_SETFL, O_NONBLOCK);
    }
    const std::size_t total = head.size() + body.size();
    const auto start = Clock::now();
    double peak = 0;
    bool capped = false;
    int refused = 0;
    std::size_t open = senders.size();
    while (open > 0 && SecondsSince(start) < kFloodSeconds + 30) {
      const double due = std::min(1.0, SecondsSince(start) / kFloodSeconds);
      open = 0;
      for (auto& s : senders) {
        if (s.fd < 0) continue;
        char buffer[4096];
        auto got = recv(s.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0) s.answer.append(buffer, static_cast<std::size_t>(got));
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          close(s.fd);
          s.fd = -1;
          continue;
        }
        auto goal = std::max(head.size(), static_cast<std::size_t>(due * total));
        while (!capped && s.sent < goal) {
          auto piece = s.sent < head.size() ? std::string_view(head).substr(s.sent)
                                            : std::string_view(body).substr(s.sent - head.size());
          auto put = send(s.fd, piece.data(), std::min(piece.size(), goal - s.sent),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
          if (put <= 0) break;
          s.sent += static_cast<std::size_t>(put);
        }
        ++open;
      }
      peak = std::max(peak, bench::ProcessMemoryMiB("VmHWM", daemon.Pid()));
      if (peak > kMemoryCapMiB) capped = true;
      if (capped) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& s : senders) {
      if (s.answer.starts_with("HTTP/1.1 503")) ++refused;
      if (s.fd >= 0) close(s.fd);
    }
    peak = std::max(peak, bench::ProcessMemoryMiB("VmHWM", daemon.Pid()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["idle_MiB"] = idle;
    state.counters["peak_over_idle_MiB"] = peak - idle;
    state.counters["kept_1s_after_MiB"] = bench::ProcessMemoryMiB("VmRSS", daemon.Pid()) - idle;
    state.counters["refused_503"] = refused;
    state.counters["stopped_at_cap"] = capped ? 1 : 0;
    state.counters["seconds"] = SecondsSince(start);
  }
}
BENCHMARK(BM_BodyFlood)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

constexpr int kGuessingAddresses = 250;
constexpr double kAttackSeconds = 12;

// One keep-alive connection per address, each sending the next guess as
// soon as the last one is answered, until stop.
void Guess(int port, const std::atomic<bool>& stop, std::atomic<std::int64_t>& sent) {
  struct Guesser {
    std::string source;
    int fd = -1;
    std::string received;
  };
  std::vector<Guesser> guessers(kGuessingAddresses);
  auto next = [&](Guesser& g) {
    if (g.fd < 0) g.fd = testing::ConnectLoopbackFrom(port, g.source);
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["plant,admin,0,guess-)" +
        std::to_string(sent++) + R"("]})";
    std::string request =
        "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!testing::SendAll(g.fd, request)) {
      close(g.fd);
      g.fd = -1;
    }
  };
  for (int i = 0; i < kGuessingAddresses; ++i) {
    guessers[i].source = "127.0.4." + std::to_string(1 + i);
    next(guessers[i]);
  }
  std::vector<pollfd> polls(guessers.size());
  while (!stop) {
    for (std::size_t i = 0; i < guessers.size(); ++i) polls[i] = {guessers[i].fd, POLLIN, 0};
    if (poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < guessers.size(); ++i) {
      auto& g = guessers[i];
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      auto got = recv(g.fd, buffer, sizeof(buffer), 0);
      if (got <= 0) {
        close(g.fd);
        g.fd = -1;
        g.received.clear();
        next(g);
        continue;
      }
      g.received.append(buffer, static_cast<std::size_t>(got));
      auto end = g.received.find("\r\n\r\n");
      auto length = g.received.find("Content-Length: ");
      if (end == std::string::npos || length == std::string::npos) continue;
      auto size = std::stoul(g.received.substr(length + 16));
      if (g.received.size() < end + 4 + size) continue;
      g.received.erase(0, end + 4 + size);
      next(g);
    }
  }
  for (auto& g : guessers) {
    if (g.fd >= 0) close(g.fd);
  }
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// The administrator's login with its name in the letter case of `variant`'s
// bits: another connection string each time, so never a remembered one.
std::string FreshLogin(int variant) {
  std::string user = "admin";
  for (std::size_t i = 0; i < user.size(); ++i) {
    if (variant & (1 << i)) user[i] = static_cast<char>(user[i] - 'a' + 'A');
  }
  return "plant," + user + ",0," + kPassword;
}

void BM_ManyAddressGuessing(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<double> checkedAt;  // seconds after the start
    Clock::time_point start;
    Daemon daemon([&](const std::string& line) {
      if (line.find("from \"127.0.4.") == std::string::npos ||
          !line.ends_with(": wrong password")) {
        return;
      }
      std::lock_guard lock(mutex);
      checkedAt.push_back(SecondsSince(start));
    });
    auto remoting = CreateHttpRemoting();
    remoting->Timeout(30'000);
    auto unrelated = remoting->CreateObject("KivPortal.KivData", daemon.Address());
    benchmark::DoNotOptimize(unrelated->RegisteredServers());
    start = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> sent{0};
    std::thread attack(Guess, daemon.Port(), std::cref(stop), std::ref(sent));
    std::vector<double> servers, logins;
    int failedLogins = 0;
    auto lastLogin = Clock::now();
    int variant = 1;
    while (SecondsSince(start) < kAttackSeconds) {
      auto begin = Clock::now();
      try {
        benchmark::DoNotOptimize(unrelated->RegisteredServers());
      } catch (const Error&) {
      }
      servers.push_back(SecondsSince(begin) * 1000);
      if (SecondsSince(lastLogin) >= 0.35 && variant < 32 && SecondsSince(start) >= 1) {
        lastLogin = Clock::now();
        auto cs = FreshLogin(variant++);
        try {
          if (!CBool(unrelated->TestConnection(cs))) ++failedLogins;
        } catch (const Error&) {
          ++failedLogins;
        }
        logins.push_back(SecondsSince(lastLogin) * 1000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    attack.join();
    std::lock_guard lock(mutex);
    auto later = std::count_if(checkedAt.begin(), checkedAt.end(),
                               [](double at) { return at >= 1 && at < kAttackSeconds; });
    state.counters["guesses_sent"] = static_cast<double>(sent);
    state.counters["checked"] = static_cast<double>(checkedAt.size());
    state.counters["checked_per_s"] = static_cast<double>(later) / (kAttackSeconds - 1);
    state.counters["servers_p50_ms"] = Percentile(servers, 0.5);
    state.counters["servers_p99_ms"] = Percentile(servers, 0.99);
    state.counters["servers_max_ms"] = Percentile(servers, 1);
    state.counters["logins_p50_ms"] = Percentile(logins, 0.5);
    state.counters["logins_p99_ms"] = Percentile(logins, 0.99);
    state.counters["logins_refused"] = failedLogins;
    state.counters["logins"] = static_cast<double>(logins.size());
  }
}
BENCHMARK(BM_ManyAddressGuessing)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
