// kiv-portal: serves the reference portal over JSON-RPC on HTTP or HTTPS, creates
// databases and sets passwords. See docs/portal.md.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bounded_option.hpp"
#include "commands.hpp"
#include "kiv/version.hpp"
#include "serve_config.hpp"

using namespace kiv::portal;

namespace {

// The name a choice's value has on the command line, for --help.
template <class T>
std::string NameOf(const std::map<std::string, T>& names, T value) {
  // Searches by value, in the map's key order, so if two names shared a value the alphabetically
  // first would be shown.
  for (const auto& [name, candidate] : names) {
    if (candidate == value) return name;
  }
  // A value without a name gives an empty text, and --help then has no default to show.
  return {};
}

// An option taking one of the names: each name and the default shown in
// --help.
template <class T>
CLI::Option* Choice(CLI::Option* option, const std::map<std::string, T>& names, T current) {
  // The map sorts its keys, so the names appear alphabetically and not in the order written: the
  // hash costs read "interactive|min|moderate".
  std::string all;
  for (const auto& entry : names) all += (all.empty() ? "" : "|") + entry.first;
  // The transformer replaces the name typed, in any letter case, by its mapped value and refuses
  // unknown names. Its own description is blanked because type_name already lists the choices. The
  // default is given as a name, since the value itself may be an enum or a bool.
  return option->transform(CLI::CheckedTransformer(names, CLI::ignore_case).description(""))
      ->type_name(all)
      ->default_str(NameOf(names, current));
}

// The limits serve keeps without options of their own, for --help.
std::string ServeLimits() {
  // Taken from a default-constructed RpcServerOptions, which matches what runs only as long as
  // Serve leaves these fields alone. A field that Serve starts to set must leave this text. Bytes
  // are shifted down to whole MiB and milliseconds divided to whole seconds, so 1500 ms would read
  // as 1 s.
  const RpcServerOptions defaults;
  return "Fixed limits: request bodies up to " + std::to_string(defaults.maxBodyBytes >> 20) +
         " MiB; " + std::to_string(defaults.maxConnections) + " open connections, " +
         std::to_string(defaults.maxConnectionsPerAddress) +
         " from one client address; a request head within " +
         std::to_string(defaults.headerDeadlineMs / 1000) + " s of its first byte.";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kiv-portal: the reference portal data service"};
  // Exactly one subcommand must be given. The dispatch at the end relies on this when it falls
  // through to passwd.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kiv-portal ") + kiv::Version(),
                       "Print the library's version and exit");
  // Shared by serve, init and passwd, so that the three accept the same names for a hash cost.
  const std::map<std::string, HashCost> costs{{"interactive", HashCost::Interactive},
                                              {"moderate", HashCost::Moderate},
                                              {"min", HashCost::Minimum}};

  // Never the URIs themselves on the command line: they may hold passwords.
  const std::string storesHelp =
      "Stores configuration file (lines NAME = postgresql://...; else the environment variable "
      "KIV_PORTAL_STORES)";

  // CLI11 keeps references to these fields and writes to them while parsing, so each settings
  // object must live until parse has returned. The values the fields start with are the defaults
  // shown in --help.
  daemon::ServeSettings serve;
  auto* serveCommand = app.add_subcommand("serve", "Serve the databases of a data folder");
  // An option given twice (in the configuration file and on the command
  // line) takes the command line's value.
  serveCommand->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  serveCommand->add_option("--data", serve.dataFolder, "Data folder")->required();
  serveCommand->add_option("--stores", serve.storesFile, storesHelp);
  serveCommand->add_option("--listen", serve.listen, "Address to listen on")->capture_default_str();
  serveCommand->add_option("--port", serve.port, "Port (0: any free port)")->capture_default_str();
  serveCommand->add_option("--threads", serve.threads, "Worker threads")->capture_default_str();
  serveCommand->add_option("--max-rows", serve.maxRows, "Most rows of one result table")
      ->capture_default_str();
  serveCommand->add_option("--tls-cert", serve.tlsCertFile,
                           "PEM certificate (and chain): serve HTTPS; needs --tls-key");
  serveCommand->add_option("--tls-key", serve.tlsKeyFile, "PEM private key of --tls-cert");
  serveCommand->add_option("--public-name", serve.publicNames,
                           "A host name clients use for the daemon (behind a proxy, in DNS); "
                           "repeatable. Requests naming other hosts are refused");
  // The bounds are both written as size_t because Bounded deduces a single type from them. The
  // upper one is 1,048,576 MiB; Serve shifts it left by 20 to get 2^40 bytes, which a 64-bit
  // size_t holds.
  daemon::Bounded(serveCommand->add_option(
                      "--body-budget", serve.bodyBudgetMiB,
                      "Request bodies over 64 KiB held at once, all connections together; one "
                      "that does not fit is refused (HTTP 503)"),
                  std::size_t{1}, std::size_t{1} << 20, "MIB");
  // The command-line names differ from the enumerators: "normal" selects Crash and "full" selects
  // PowerLoss.
  const std::map<std::string, Durability> durabilities{{"normal", Durability::Crash},
                                                       {"full", Durability::PowerLoss}};
  Choice(serveCommand->add_option(
             "--durability", serve.durability,
             "normal: commits survive a crash of the process; full: also a power loss"),
         durabilities, serve.durability);
  // Two names over a bool: the field starts as false, so --help shows "primary" as the default.
  const std::map<std::string, bool> readFrom{{"primary", false}, {"standby", true}};
  Choice(serveCommand->add_option(
             "--read-from", serve.readFromStandby,
             "primary: every call on the PostgreSQL primary; standby: reads on a standby of the "
             "store's hosts that is near enough (--standby-max-lag), else on the primary"),
         readFrom, serve.readFromStandby);
  // The one value sets two things, the lag that is accepted and the time a read may wait, so
  // raising it also lengthens the longest wait.
  daemon::Bounded(serveCommand->add_option(
                      "--standby-max-lag", serve.standbyMaxLagMs,
                      "With --read-from standby: how far a standby may lag behind, and how long a "
                      "read waits for it to replay the caller's last write"),
                  1, 60000, "MS");
  // Fills serve.subscriptions, which Serve later converts with Limits().
  daemon::AddSubscriptionOptions(*serveCommand, serve.subscriptions);
  Choice(serveCommand->add_option(
             "--hash-cost", serve.hashCost,
             "The cost the passwords are hashed with (refusals are made to cost the same)"),
         costs, serve.hashCost);
  const std::map<std::string, daemon::LogFormat> logFormats{{"text", daemon::LogFormat::Text},
                                                            {"json", daemon::LogFormat::Json}};
  Choice(serveCommand->add_option("--log-format", serve.logFormat,
                                  "The log on standard error: text, or json (one object per line)"),
         logFormats, serve.logFormat);
  // Zero is allowed and gives Drain a limit of no seconds, so requests still open at the signal
  // can be cut off at once.
  daemon::Bounded(serveCommand->add_option(
                      "--drain-limit", serve.drainLimitSeconds,
                      "On SIGTERM: seconds the requests under way may take to be answered (no new "
                      "connection is accepted) before the daemon exits anyway"),
                  0, 3600, "SECONDS");
  // Read before parsing (serve_config.hpp): the value is not used here.
  std::string configFile;
  // Registered so that --help lists it and the parser knows the name.
  serveCommand->add_option("--config", configFile,
                           "Configuration file: lines NAME = VALUE, NAME an option above without "
                           "its dashes; the command line wins");
  serveCommand->footer(ServeLimits());

  daemon::InitSettings init;
  // Two separate flags that are merged into init.fixture only after parsing.
  bool demo = false, selftest = false;
  auto* initCommand = app.add_subcommand("init", "Create a database");
  initCommand->add_option("--data", init.dataFolder, "Data folder")->required();
  initCommand->add_option("--name", init.name, "Server/database name")->required();
  initCommand->add_option("--stores", init.storesFile, storesHelp);
  // Unlike the Choice options this one is matched in exact letter case and stays a text, because
  // Init compares it with "postgresql". "PostgreSQL" is refused.
  initCommand
      ->add_option("--store", init.store,
                   "sqlite: a file in the data folder; postgresql: the store --stores names")
      ->check(CLI::IsMember({"sqlite", "postgresql"}))
      ->capture_default_str();
  // The pointer is kept for the exclusion below. CLI11 applies an exclusion in both directions, so
  // giving both flags is an error in either order.
  auto* demoFlag = initCommand->add_flag("--demo", demo, "Fill it with the demo plant");
  initCommand->add_flag("--selftest", selftest, "Fill it with the self-test fixture")
      ->excludes(demoFlag);
  initCommand->add_option("--admin-user", init.adminUser, "Administrator login")
      ->capture_default_str();
  initCommand->add_option("--admin-password-file", init.adminPasswordFile,
                          "File holding the administrator password (else the environment "
                          "variable KIV_PORTAL_ADMIN_PASSWORD)");
  Choice(initCommand->add_option("--hash-cost", init.hashCost, "Password hashing cost"), costs,
         init.hashCost);

  daemon::PasswdSettings passwd;
  // No option takes the password itself, which keeps it out of the process's argument list.
  auto* passwdCommand =
      app.add_subcommand("passwd", "Set a user's password, read from standard input");
  passwdCommand->add_option("--data", passwd.dataFolder, "Data folder")->required();
  passwdCommand->add_option("--name", passwd.name, "Server/database name")->required();
  passwdCommand->add_option("--stores", passwd.storesFile, storesHelp);
  passwdCommand->add_option("--user", passwd.user, "User login")->required();
  Choice(passwdCommand->add_option("--hash-cost", passwd.hashCost, "Password hashing cost"), costs,
         passwd.hashCost);

  daemon::UserSettings user;
  auto* userCommand = app.add_subcommand("user", "Add a user login (without a password)");
  userCommand->add_option("--data", user.dataFolder, "Data folder")->required();
  userCommand->add_option("--name", user.name, "Server/database name")->required();
  userCommand->add_option("--stores", user.storesFile, storesHelp);
  // The outer user is the settings object, the middle one its NewUser, and the last the login
  // name.
  userCommand->add_option("--user", user.user.user, "Login name")->required();
  userCommand->add_option("--description", user.user.description, "Description");
  userCommand->add_option("--group", user.user.groups, "Group to join (repeatable)");
  userCommand->add_option("--rights", user.user.systemRights,
                          "Rights on every element, 0-31 (default 0)");
  userCommand->add_flag("--integrated", user.user.integrated,
                        "Accept integrated security (in-process services only)");

  daemon::ImportSettings import;
  auto* importCommand = app.add_subcommand(
      "import", "Load time-series history from a CSV file (time,value) into an attribute");
  importCommand->add_option("--data", import.dataFolder, "Data folder")->required();
  importCommand->add_option("--name", import.name, "Server/database name")->required();
  importCommand->add_option("--stores", import.storesFile, storesHelp);
  importCommand
      ->add_option("--attribute", import.attributePath,
                   "The attribute's path, e.g. \"Demo Plant/North Area/Pump P-101/Flow\"")
      ->required();
  // A name without dashes makes this a positional argument. CLI11 takes a lone "-" as a value and
  // not as an option, so it reaches Import, which reads standard input for it.
  importCommand
      ->add_option("FILE", import.file,
                   "CSV file, - for standard input: time (ISO 8601 with Z or an offset, or local "
                   "yyyy-mm-dd hh:mm[:ss]),value; an optional header line")
      ->required();

  daemon::RetentionSettings retention;
  auto* retentionCommand = app.add_subcommand(
      "retention", "Drop a PostgreSQL store's sample partitions that hold only older samples");
  retentionCommand->add_option("--data", retention.dataFolder, "Data folder")->required();
  retentionCommand->add_option("--name", retention.name, "Server/database name")->required();
  retentionCommand->add_option("--stores", retention.storesFile, storesHelp);
  // Kept as text here. Retention parses it, so a malformed time is reported by that command with
  // exit code 1 and not as a usage error.
  retentionCommand
      ->add_option("--older-than", retention.olderThan,
                   "UTC time, yyyy-mm-dd or \"yyyy-mm-dd hh:mm:ss\": partitions whose every "
                   "possible time is before it are dropped; one that spans it is kept whole")
      ->required();

  daemon::RollupSettings rollup;
  auto* rollupCommand = app.add_subcommand(
      "rollup",
      "Rebuild the per-minute and per-hour rollups of the samples that aggregated "
      "requests read");
  rollupCommand->add_option("--data", rollup.dataFolder, "Data folder")->required();
  rollupCommand->add_option("--name", rollup.name, "Server/database name")->required();
  rollupCommand->add_option("--stores", rollup.storesFile, storesHelp);
  // Being required, the flag makes a bare "rollup" a usage error, so the recomputation has to be
  // asked for by name.
  rollupCommand->add_flag("--rebuild", rollup.rebuild, "Recompute them all from the samples")
      ->required();

  try {
    // The program's name is left out, since the vector form of parse expects only the arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Merged before parsing, so settings from the file pass the same range and name checks as
    // typed ones, and a required option may come from the file.
    args = daemon::WithConfigFile(std::move(args));
    // CLI11 takes the arguments last first.
    std::reverse(args.begin(), args.end());
    // For example, "serve --port 0" is handed over as "0", "--port", "serve", and CLI11 takes from
    // the back.
    app.parse(args);
  } catch (const CLI::ParseError& error) {
    // Requests for --help and --version arrive here too: exit prints their text and returns 0,
    // while for a real usage error it prints the message and returns a non-zero code.
    return app.exit(error);
  }
  // A subcommand converts to true when it was given on the command line. Just one can be, so the
  // order of these tests does not matter.
  if (*importCommand) return daemon::Import(import);
  if (*retentionCommand) return daemon::Retention(retention);
  if (*rollupCommand) return daemon::Rollup(rollup);
  if (*userCommand) return daemon::AddUser(user);
  if (*serveCommand) return daemon::Serve(serve);
  if (*initCommand) {
    // The parser has refused both flags together, so at most one is set; with neither the database
    // starts empty.
    init.fixture = demo ? Fixture::Demo : selftest ? Fixture::SelfTest : Fixture::Empty;
    return daemon::Init(init);
  }
  // The one subcommand not tested above. A new subcommand needs its own test before this line, or
  // it would run passwd with empty settings.
  return daemon::Passwd(passwd);
}
