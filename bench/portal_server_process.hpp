// A portal daemon for the HTTP benchmarks: the reference service on a data
// folder behind an RpcServer on 127.0.0.1, in a child process of its own so
// that the benchmark process measures the client alone (its memory, its
// CPU). Fork before any thread is started.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "kivportal.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::bench {

// What a child process serves: its bound port, and how to stop serving.
struct Serving {
  int port = -1;
  std::function<void()> stop;
};

// A server in a child process of its own: start runs in the child, starts
// serving and returns; the child serves until this object ends.
class ServerProcess {
 public:
  explicit ServerProcess(const std::function<Serving()>& start) {
    int portPipe[2];
    int stopPipe[2];
    if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork");
    if (child_ == 0) {
      close(portPipe[0]);
      close(stopPipe[1]);
      Serve(start, portPipe[1], stopPipe[0]);
    }
    close(portPipe[1]);
    close(stopPipe[0]);
    stop_ = stopPipe[1];
    if (read(portPipe[0], &port_, sizeof(port_)) != sizeof(port_) || port_ <= 0) {
      throw std::runtime_error("the server process did not start");
    }
    close(portPipe[0]);
  }

  // A byte, not only the end of the pipe, stops the child: a server process
  // forked later holds a copy of the pipe's writing end.
  ~ServerProcess() {
    [[maybe_unused]] auto written = write(stop_, "x", 1);
    close(stop_);
    int status = 0;
    waitpid(child_, &status, 0);
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  pid_t Pid() const { return child_; }

 private:
  [[noreturn]] static void Serve(const std::function<Serving()>& start, int portOut, int stopIn) {
    int port = -1;
    try {
      auto serving = start();
      port = serving.port;
      [[maybe_unused]] auto written = write(portOut, &port, sizeof(port));
      char byte;
      while (read(stopIn, &byte, 1) < 0 && errno == EINTR) {
      }
      serving.stop();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "server process: %s\n", e.what());
      [[maybe_unused]] auto written = write(portOut, &port, sizeof(port));
    }
    _exit(0);
  }

  pid_t child_ = -1;
  int stop_ = -1;
  int port_ = 0;
};

// The reference service on a data folder behind an RpcServer.
class PortalServerProcess : public ServerProcess {
 public:
  // postgres: the databases the daemon finds in PostgreSQL instead.
  PortalServerProcess(const std::filesystem::path& dataFolder, int threads,
                      const portal::StoreMap& postgres = {})
      : ServerProcess([&] {
          portal::PortalOptions options;
          options.dataFolder = dataFolder;
          options.postgresStores = postgres;
          portal::RpcServerOptions serverOptions;
          serverOptions.threads = threads;
          auto server = std::make_shared<portal::RpcServer>(portal::Open(options), serverOptions);
          return Serving{server->Start(), [server] { server->Stop(); }};
        }) {}
};

// The portal of a benchmark program: a fixture database served by a child
// process, made before the benchmarks run and removed after them.
struct BenchPortal {
  std::unique_ptr<testing::PortalFixture> fixture;
  std::unique_ptr<PortalServerProcess> server;
};

inline BenchPortal& Portal() {
  static BenchPortal portal;
  return portal;
}

// The whole main() of a portal benchmark program. prepare runs on the
// fixture before the daemon starts; started after it has (before any
// thread is started, so that it may fork servers of its own).
inline int RunWithPortal(int argc, char** argv, const testing::PortalFixtureOptions& options,
                         int serverThreads,
                         const std::function<void(testing::PortalFixture&)>& prepare = {},
                         const std::function<void()>& started = {}) {
  auto& portal = Portal();
  portal.fixture = std::make_unique<testing::PortalFixture>(options);
  if (prepare) prepare(*portal.fixture);
  portal.server =
      std::make_unique<PortalServerProcess>(portal.fixture->DataFolder(), serverThreads);
  if (started) started();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  portal.server.reset();
  portal.fixture.reset();
  return 0;
}

// Memory of a process (this one by default) from /proc/PID/status, in MiB
// ("VmRSS", "VmHWM").
inline double ProcessMemoryMiB(const std::string& key, const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

// CPU time (user and system, all threads) a process has used so far, in
// seconds, from /proc/PID/stat.
inline double ProcessCpuSeconds(const std::string& pid = "self") {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in brackets: utime and
  // stime are the 12th and 13th of them.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resets VmHWM to the current resident size.
inline void ResetPeakMemory(const std::string& pid = "self") {
  std::ofstream("/proc/" + pid + "/clear_refs") << "5";
}

}  // namespace kiv::bench
