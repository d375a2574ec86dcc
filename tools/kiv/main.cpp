// kiv: the command-line client of a plant-data portal (docs/cli.md).
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "address.hpp"
#include "cli.hpp"
#include "interrupt.hpp"
#include "kiv/error.hpp"
#include "kiv/locale.hpp"
#include "kiv/variant.hpp"
#include "kiv/version.hpp"

using namespace kiv::cli;

namespace {

// An unset variable reads as an empty string, the same as one set to nothing; a std::string must
// not be built from a null pointer.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "error -2147221496 (0x80040008) from KivClient.KivConnection: ..."
void Report(const kiv::Error& error) {
  fmt::print(stderr, "kiv: error {} (0x{:08X}) from {}: {}\n", error.Number(),
             static_cast<std::uint32_t>(error.Number()),
             error.Source().empty() ? "kiv" : error.Source(), error.Description());
}

// A first word that is no command ("kiv foo") is named, with the commands
// there are; CLI11 would only say that a command is required.
bool ReportUnknownCommand(const CLI::App& app, const std::vector<Command>& commands) {
  // Once a command was recognised, the error lies in its own arguments and is left to CLI11, as is
  // a leading unknown option below.
  if (!app.get_subcommands().empty()) return false;
  const auto extra = app.remaining();
  if (extra.empty() || extra.front().starts_with('-')) return false;
  std::vector<std::string> names;
  for (const auto& command : commands) names.push_back(command.app->get_name());
  fmt::print(stderr, "kiv: unknown command '{}'; the commands are: {} (kiv --help)\n",
             extra.front(), fmt::join(names, ", "));
  return true;
}

constexpr std::pair<const char*, Format> kFormats[] = {
    {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}, {"jsonl", Format::Jsonl}};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kiv: browse a plant-data portal, request, watch and write data"};
  app.require_subcommand(1);
  // Lets global options stand after the command too, as in "kiv icons --utc". CLI11 subcommands
  // inherit this when they are created, so it has to be set before the Add functions run.
  app.fallthrough();
  app.set_version_flag("--version", std::string("kiv ") + kiv::Version(),
                       "Print the library's version and exit");

  Settings settings;
  // The environment is read before parsing, so an option on the command line overwrites the value
  // found here.
  settings.dataFolder = FromEnvironment("KIV_DATA");
  settings.database = FromEnvironment("KIV_DATABASE");
  settings.user = FromEnvironment("KIV_USER");

  auto* data = app.add_option("--data", settings.dataFolder,
                              "Data folder of the embedded portal (default: KIV_DATA)");
  // excludes looks at the options given, not at the strings: KIV_DATA may be set while --server is
  // used, but --data and --server together are refused.
  auto* server =
      app.add_option("--server", settings.server, std::string("Remote portal: ") + kServerForms)
          ->excludes(data);
  app.add_option("--ca-file", settings.caFile,
                 "PEM file of CAs to trust for an https:// server, besides the system's")
      ->check(CLI::ExistingFile)
      ->needs(server);
  app.add_option("--timeout", settings.timeout, "Time-out of remote calls in milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(1, 3'600'000));
  app.add_option("--database", settings.database,
                 "Server/database name (default: KIV_DATABASE, else the only one)");
  app.add_option("--user", settings.user, "Login (default: KIV_USER)");
  app.add_option("--password-file", settings.passwordFile,
                 "File whose first line is the password (else KIV_PASSWORD, else a prompt)");
  app.add_flag("--integrated", settings.integrated,
               "Log in as the operating-system user (embedded portal only)");
  app.add_option_function<std::string>(
         "--format",
         [&settings](const std::string& name) {
           // The check on this option runs before the callback, so name is one of the listed words
           // here and a search without a match needs no handling.
           for (const auto& [text, format] : kFormats) {
             if (kiv::KeysEqual(name, text)) settings.format = format;
           }
         },
         "Output: text (default, for people), csv, json (one document) or jsonl (one object "
         "per row)")
      ->check(CLI::IsMember({"text", "csv", "json", "jsonl"}, CLI::ignore_case));
  app.add_flag("--utc", settings.utc, "Times in UTC instead of local time");

  // The commands keep a reference to settings, which therefore has to outlive them. They are added
  // before parsing but read it only when run, and so see the parsed values.
  const std::vector<Command> commands{
      AddServers(app, settings), AddBrowse(app, settings),   AddShow(app, settings),
      AddRequest(app, settings), AddWrite(app, settings),    AddIcons(app, settings),
      AddWatch(app, settings),   AddSelfTest(app, settings),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (ReportUnknownCommand(app, commands)) return kExitUsage;
    const int code = app.exit(error);
    // CLI11 reports --help and --version as exceptions too, with code 0 after printing their text.
    // Its various error codes are all turned into kExitUsage.
    return code == 0 ? 0 : kExitUsage;
  }

  // Output for scripts reads the same in every locale.
  if (settings.format != Format::Text) kiv::OverrideDecimalSeparator(".");
  // Installed before a command runs, so that its waits and output are already covered by the
  // Ctrl-C handling.
  InstallInterruptHandler();
  try {
    for (const auto& command : commands) {
      // At most one command can have been parsed, so the order of the list has no effect here.
      if (command.app->parsed()) return command.run();
    }
  } catch (const Failure& failure) {
    // Failure derives from std::exception, so its handler has to come before the general one;
    // otherwise its own exit code, such as kExitLoginRefused, would be lost.
    fmt::print(stderr, "kiv: {}\n", failure.what());
    return failure.ExitCode();
  } catch (const kiv::Error& error) {
    Report(error);
    return kExitFailure;
  } catch (const std::exception& error) {
    fmt::print(stderr, "kiv: {}\n", error.what());
    return kExitFailure;
  }
  return kExitUsage;
}
