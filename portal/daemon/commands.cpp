/*
 * Runs the daemon's commands against the databases of a data folder and turns their outcome into
 * an exit code. Each command gets its databases through StoresOf, hands the work to the portal
 * service, and passes a caught Error to Report, which prints it and yields 1. Serve is the
 * long-running one: it blocks the stop signals, opens the service, starts the RPC server on top of
 * it, and then waits for a signal to drain. One metrics object is shared by the service's log
 * callback, the request log callback and the server. The other commands do their checks, act once
 * and print what they did.
 */
#include "commands.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "data_folder.hpp"
#include "database.hpp"
#include "history_file.hpp"
#include "kiv/error.hpp"
#include "kivportal.hpp"
#include "portal_errors.hpp"
#include "readiness.hpp"
#include "rpc/rpc_server.hpp"
#include "secrets.hpp"
#include "utc_time.hpp"
#include "viewer/viewer_assets.hpp"

namespace kiv::portal::daemon {
namespace {

// Only kiv::Error reaches this function, since that is the one type the commands catch.
int Report(const Error& error) {
  std::cerr << "kiv-portal: " << error.Description() << "\n";
  return 1;
}

// The databases of the folder and those the stores configuration keeps in
// PostgreSQL.
Stores StoresOf(const std::string& dataFolder, const std::string& storesFile) {
  // These warnings are written as plain text whatever --log-format says, because the format is not
  // passed in. They arise only when a stores file is read, not for the environment variable.
  auto warn = [](const std::string& line) { WriteLogLine("kiv-portal: " + line); };
  return Stores(dataFolder,
                storesFile.empty() ? StoresFromEnvironment() : ReadStoresFile(storesFile, warn));
}

// Counts a refused login of the service's log. The reason comes last, after
// the quoted client address (quoted texts hold no bare quote).
void CountRefusal(ServerMetrics& metrics, std::string_view line) {
  // Other service messages pass through the same log callback, so anything without this prefix is
  // left uncounted.
  if (!line.starts_with("login refused: ")) return;
  // The search includes the closing quote of the address, so a quoted text that merely contains
  // "too many" does not match. A line that goes on with ": too many " right after that quote
  // passes true, any other refusal false.
  metrics.LoginRefused(line.find("\": too many ") != std::string_view::npos);
}

}  // namespace

int Serve(const ServeSettings& settings) {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // A stop signal that arrives during startup stays pending and is taken by sigwait as soon as it
  // is reached, so startup is not broken off halfway.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    auto stores = StoresOf(settings.dataFolder, settings.storesFile);
    // The callback reads the connection pool each time it is called, so the figures are those of
    // that moment. The object is shared because the callbacks below hold it as well as the server.
    auto metrics = std::make_shared<ServerMetrics>([] {
      auto pool = PooledConnections();
      return StorePoolFigures{pool.open, pool.lent, pool.dropped};
    });
    PortalOptions options;
    options.dataFolder = settings.dataFolder;
    options.postgresStores = stores.postgres;
    options.maxRows = settings.maxRows;
    options.hashCost = settings.hashCost;
    options.durability = settings.durability;
    options.readFromStandby = settings.readFromStandby;
    options.standbyMaxLag = std::chrono::milliseconds(settings.standbyMaxLagMs);
    options.subscriptions = settings.subscriptions.Limits();
    const auto format = settings.logFormat;
    // Format is captured by value and metrics by shared pointer, so the callback does not depend
    // on this function's locals staying alive.
    options.log = [format, metrics](const std::string& line) {
      CountRefusal(*metrics, line);
      WriteLogLine(FormatMessage(std::chrono::system_clock::now(), line, format));
    };
    auto service = Open(options);
    RpcServerOptions serverOptions;
    serverOptions.host = settings.listen;
    serverOptions.port = settings.port;
    serverOptions.threads = settings.threads;
    serverOptions.tlsCertFile = settings.tlsCertFile;
    serverOptions.tlsKeyFile = settings.tlsKeyFile;
    serverOptions.publicNames = settings.publicNames;
    // MiB to bytes: a setting of 64 becomes 64 << 20 = 67,108,864.
    serverOptions.bodyBudgetBytes = settings.bodyBudgetMiB << 20;
    serverOptions.assets = viewer::ViewerAssets();
    serverOptions.requestLog = [format, metrics](const RequestRecord& record) {
      // Storage failures are counted here, from the finished request's record, whatever log format
      // is chosen.
      if (record.error == PortalError::kStorage) metrics->StoreError();
      WriteLogLine(FormatRequest(record, format));
    };
    serverOptions.metrics = metrics;
    // Held by shared pointer so that copies of the ready callback use one Readiness object.
    auto readiness = std::make_shared<Readiness>(stores);
    serverOptions.ready = [readiness] { return (*readiness)(); };
    RpcServer server(service, serverOptions);
    int port = server.Start();
    // Start has returned by now, so a program waiting for this line can connect; std::endl flushes
    // it even when stdout is a pipe.
    std::cout << "listening on " << settings.listen << ":" << port << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    std::cout << "stopping (signal " << signal << ")" << std::endl;
    if (!server.Drain(std::chrono::seconds(settings.drainLimitSeconds))) {
      // A worker may still be inside a call: exit without waiting for it.
      // What it had not committed is rolled back by the store.
      WriteLogLine(FormatMessage(std::chrono::system_clock::now(),
                                 "drain limit reached: requests still open are cut off", format));
      // _Exit runs no destructors and flushes no streams. The stdout lines above were already
      // flushed by std::endl.
      std::_Exit(1);
    }
    server.Stop();
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

int Init(const InitSettings& settings) {
  try {
    // The result is not used: the call stands here so that an Error it raises ends the command
    // before anything is read or made.
    DatabaseFile(settings.dataFolder, settings.name);
    auto stores = StoresOf(settings.dataFolder, settings.storesFile);
    bool postgres = stores.postgres.count(settings.name) != 0;
    // Refuses both mismatches: a name the configuration keeps in PostgreSQL while --store says
    // sqlite, and --store postgresql for a name the configuration lacks. The message follows from
    // which side holds.
    if (postgres != (settings.store == "postgresql")) {
      std::cerr << "kiv-portal: " << settings.name
                << (postgres ? " is kept in PostgreSQL by the stores configuration: give --store "
                               "postgresql\n"
                             : " has no PostgreSQL store in the stores configuration (--stores "
                               "or KIV_PORTAL_STORES)\n");
      return 1;
    }
    InitOptions options;
    options.fixture = settings.fixture;
    options.adminUser = settings.adminUser;
    options.hashCost = settings.hashCost;
    // Fetched before the folder is made, so that a failure here leaves no new folder behind.
    options.adminPassword =
        PasswordFromFileOrEnvironment(settings.adminPasswordFile, "KIV_PORTAL_ADMIN_PASSWORD");
    MakeDataFolder(settings.dataFolder);
    InitDatabase(stores, settings.name, options);
    std::cout << "created " << settings.name << "\n";
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

int Passwd(const PasswdSettings& settings) {
  try {
    // Read before the stores configuration, so a fault in that configuration is reported only
    // after the password has been entered.
    auto password = PasswordFromStandardInput();
    SetPassword(StoresOf(settings.dataFolder, settings.storesFile), settings.name, settings.user,
                password, settings.hashCost);
    std::cout << "password set for " << settings.user << "\n";
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

int AddUser(const UserSettings& settings) {
  try {
    // The qualifier picks the service's function, not this command of the same name.
    portal::AddUser(StoresOf(settings.dataFolder, settings.storesFile), settings.name,
                    settings.user);
    std::cout << "added " << settings.user.user << " (set a password with passwd)\n";
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

int Import(const ImportSettings& settings) {
  try {
    DatabaseFile(settings.dataFolder, settings.name);
    std::vector<Sample> samples;
    if (settings.file == "-") {
      samples = ReadHistory(std::cin);
    } else {
      std::ifstream input(settings.file);
      std::error_code error;
      // Opening a directory as a stream can succeed on Linux and fail only on reading, hence the
      // separate test. The error_code form keeps it from throwing a filesystem_error, which the
      // catch below would not handle.
      if (!input || std::filesystem::is_directory(settings.file, error)) {
        RaisePortal(PortalError::kInvalidArgument, "Cannot read " + settings.file);
      }
      samples = ReadHistory(input);
    }
    // The whole input has been parsed by now, so a bad row ends the command before the store is
    // touched.
    ImportSamples(StoresOf(settings.dataFolder, settings.storesFile), settings.name,
                  settings.attributePath, samples);
    std::cout << "imported " << samples.size() << " rows into " << settings.attributePath << "\n";
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

int Retention(const RetentionSettings& settings) {
  try {
    DatabaseFile(settings.dataFolder, settings.name);
    auto before = ParseUtcText(settings.olderThan);
    if (!before) {
      // RaisePortal does not return, so before holds a value from here on.
      RaisePortal(PortalError::kInvalidArgument,
                  "--older-than takes a UTC time, yyyy-mm-dd or yyyy-mm-dd hh:mm:ss");
    }
    auto dropped = DropSamplePartitionsBefore(StoresOf(settings.dataFolder, settings.storesFile),
                                              settings.name, *before);
    for (const auto& partition : dropped) std::cout << "dropped " << partition << "\n";
    // Printed even when nothing was dropped, as "0 partitions dropped". The time is formatted back
    // from the parsed value, which shows how the argument was understood.
    std::cout << dropped.size() << " partitions dropped, each holding only samples before "
              << FormatUtcText(*before) << " UTC\n";
    return 0;
  } catch (const Error& error) {
    return Report(error);
  }
}

}  // namespace kiv::portal::daemon
