// What every kiv command shares: the global settings, the failures the tool
// detects itself, and the shape of a command.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace kiv::cli {

// Text is for people (aligned columns, local times, the user's decimal
// separator); the others are for scripts ('.' as the decimal separator, ISO
// 8601 times with their offset).
enum class Format { Text, Csv, Json, Jsonl };

struct Settings {
  // The embedded portal's data folder (default: KIV_DATA).
  std::string dataFolder;
  // A remote portal, "host[:port]" or "https://host[:port]"; when set, the
  // data folder is not used.
  std::string server;
  // Certificate authorities trusted for an https:// server besides the
  // system's.
  std::string caFile;
  std::int32_t timeout = 30000;
  // Database (default: KIV_DATABASE, else the only one the portal lists).
  std::string database;
  // Login (default: KIV_USER; the operating-system user with --integrated).
  std::string user;
  // The password comes from this file, else KIV_PASSWORD, else a prompt.
  std::string passwordFile;
  bool integrated = false;
  Format format = Format::Text;
  // Times in UTC instead of local time.
  bool utc = false;
};

// Exit codes.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLoginRefused = 3;

// A failure found by the tool itself (an unknown path, a bad value); main
// prints the message and exits with the code.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int exitCode = kExitFailure)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A subcommand: its parser, and what runs when it was chosen (the exit code).
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// One per subcommand; each adds its subcommand to app and reads settings
// when it runs.
Command AddServers(CLI::App& app, const Settings& settings);
Command AddBrowse(CLI::App& app, const Settings& settings);
Command AddShow(CLI::App& app, const Settings& settings);
Command AddRequest(CLI::App& app, const Settings& settings);
Command AddWrite(CLI::App& app, const Settings& settings);
Command AddIcons(CLI::App& app, const Settings& settings);
Command AddSelfTest(CLI::App& app, const Settings& settings);
Command AddWatch(CLI::App& app, const Settings& settings);

}  // namespace kiv::cli
