// The PostgreSQL cluster of a benchmark program: the one KIV_TEST_POSTGRES or
// KIV_TEST_POSTGRES_FILE names, or else the tests' throw-away cluster
// (tests/postgres/cluster.sh: a Unix socket in a folder under /tmp, fsync
// off), started by the constructor and stopped by the destructor. Either
// way KIV_TEST_POSTGRES_FILE names a file holding its URI afterwards, and so
// does KIV_BENCH_POSTGRES_FILE (for a program that switches between stores).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kiv::bench {

class PostgresCluster {
 public:
  PostgresCluster() {
    if (!std::getenv("KIV_TEST_POSTGRES") && !std::getenv("KIV_TEST_POSTGRES_FILE")) {
      state_ =
          (std::filesystem::temp_directory_path() / ("kiv-bench-pg-" + std::to_string(getpid())))
              .string();
      if (std::system((Script() + " start " + state_).c_str()) != 0) {
        throw std::runtime_error("cannot start the PostgreSQL cluster");
      }
      setenv("KIV_TEST_POSTGRES_FILE", (state_ + "/uri").c_str(), 1);
    }
    if (const char* uri = std::getenv("KIV_TEST_POSTGRES")) {
      auto file = std::filesystem::temp_directory_path() / "kiv-bench-pg-uri";
      std::ofstream(file) << uri << "\n";
      unsetenv("KIV_TEST_POSTGRES");
      setenv("KIV_TEST_POSTGRES_FILE", file.c_str(), 1);
    }
    setenv("KIV_BENCH_POSTGRES_FILE", std::getenv("KIV_TEST_POSTGRES_FILE"), 1);
  }

  ~PostgresCluster() {
    if (state_.empty()) return;
    [[maybe_unused]] int stopped = std::system((Script() + " stop " + state_).c_str());
  }

  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // The cluster's server log, when this program started the cluster.
  std::string ServerLog() const {
    if (state_.empty()) return {};
    std::ifstream folder(state_ + "/cluster");
    std::string path;
    std::getline(folder, path);
    return path + "/server.log";
  }

 private:
  static std::string Script() { return std::string(KIV_SOURCE_DIR) + "/tests/postgres/cluster.sh"; }

  std::string state_;  // cluster.sh's state folder; empty for a cluster given
};

}  // namespace kiv::bench
