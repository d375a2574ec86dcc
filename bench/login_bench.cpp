// Refused logins of the in-process portal, with passwords hashed at the
// standard (interactive) cost: the median time of a refusal for an unknown
// user, a user without a password and a wrong password, and how many wrong
// passwords for one login from one client address get checked per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kivportal.hpp"
#include "portal_admin.hpp"
#include "wire/call_context.hpp"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kName = "plant";

// A data folder with the administrator (a password) and "nopassword".
struct LoginFolder {
  std::filesystem::path folder;

  LoginFolder() {
    auto pattern = (std::filesystem::temp_directory_path() / "kiv-login-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    portal::InitOptions init;
    init.adminPassword = "bench-admin-password";
    portal::InitDatabase(folder, kName, init);
    portal::NewUser user;
    user.user = "nopassword";
    portal::AddUser(folder, kName, user);
  }
  ~LoginFolder() { std::filesystem::remove_all(folder); }

  std::shared_ptr<PortalService> Service(std::function<void(const std::string&)> log = {}) const {
    portal::PortalOptions options;
    options.dataFolder = folder;
    options.log = std::move(log);
    return portal::Open(options);
  }
};

const LoginFolder& Folder() {
  static LoginFolder folder;
  return folder;
}

std::string ConnectionString(const std::string& user, const std::string& password) {
  return std::string(kName) + "," + user + ",0," + password;
}

// One refused login per iteration, each from an address of its own so that
// the back-off stays out of the way; state.range(0) picks the case: 0 an
// unknown user, 1 a user without a password, 2 a wrong password.
void BM_RefusedLogin(benchmark::State& state) {
  static const std::string users[] = {"nobody", "nopassword", "admin"};
  static auto service = Folder().Service();
  const auto& user = users[state.range(0)];
  int address = 0;
  for (auto _ : state) {
    wire::CallScope call(
        {"bench-" + std::to_string(state.range(0)) + "-" + std::to_string(address++)});
    auto cs = ConnectionString(user, "wrong-guess");
    benchmark::DoNotOptimize(service->TestConnection(cs));
  }
}
BENCHMARK(BM_RefusedLogin)
    ->ArgName("case")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(15)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Four threads guess the administrator's password as fast as they can for
// four seconds from one address. "checked" counts the guesses whose
// password was verified (the log line says "wrong password"; the others
// were refused by the back-off unchecked); "checked_per_s" is their rate
// after the first second, in which the free attempts fall.
void BM_GuessingRate(benchmark::State& state) {
  constexpr int kThreads = 4;
  constexpr auto kLength = std::chrono::seconds(4);
  for (auto _ : state) {
    std::atomic<std::int64_t> attempts{0}, checked{0}, checkedLater{0};
    auto start = Clock::now();
    auto service = Folder().Service([&](const std::string& line) {
      if (!line.ends_with(": wrong password")) return;
      ++checked;
      if (Clock::now() - start >= std::chrono::seconds(1)) ++checkedLater;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        wire::CallScope call({"127.0.0.2"});
        while (Clock::now() - start < kLength) {
          auto cs = ConnectionString("admin", "guess-" + std::to_string(attempts++));
          benchmark::DoNotOptimize(service->TestConnection(cs));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    state.counters["attempts"] = static_cast<double>(attempts);
    state.counters["checked"] = static_cast<double>(checked);
    state.counters["checked_per_s"] = static_cast<double>(checkedLater) / 3.0;
  }
}
BENCHMARK(BM_GuessingRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
