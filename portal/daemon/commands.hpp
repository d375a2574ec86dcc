// The commands of the kiv-portal daemon. Each returns the process exit code
// and reports failures on stderr without any secret in the text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "daemon_log.hpp"
#include "kivportal.hpp"
#include "rpc/rpc_server.hpp"
#include "subscription_options.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::portal::daemon {

struct ServeSettings {
  std::string dataFolder;
  // The stores configuration file (stores.hpp); empty: KIV_PORTAL_STORES.
  std::string storesFile;
  std::string listen = "127.0.0.1";
  int port = wire::kDefaultPortalPort;
  int threads = RpcServerOptions{}.threads;
  std::size_t maxRows = 5'000'000;
  // PEM certificate and key files: HTTPS instead of plain HTTP.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Host names clients reach the daemon under besides its addresses, the
  // machine's name and the certificate's names (RpcServerOptions).
  std::vector<std::string> publicNames;
  // MiB of request bodies held at once (RpcServerOptions::bodyBudgetBytes).
  std::size_t bodyBudgetMiB = RpcServerOptions{}.bodyBudgetBytes >> 20;
  // The cost the folder's passwords are hashed with (see PortalOptions).
  HashCost hashCost = HashCost::Interactive;
  Durability durability = Durability::Crash;
  // Reads of PostgreSQL stores served by standbys (PortalOptions).
  bool readFromStandby = false;
  int standbyMaxLagMs = 1000;
  LogFormat logFormat = LogFormat::Text;
  // On SIGTERM or SIGINT, how long the requests that have begun may take to
  // be answered before the daemon exits anyway.
  int drainLimitSeconds = 30;
  SubscriptionSettings subscriptions;
};

// Serves until SIGINT or SIGTERM, then drains (RpcServer::Drain) and stops.
// Prints "listening on HOST:PORT" once bound (with the real port for
// --port 0); every call served and every refused login is logged on stderr.
// Exits with 0 once drained, 1 when the drain limit cut requests off.
int Serve(const ServeSettings& settings);

struct InitSettings {
  std::string dataFolder;
  std::string storesFile;
  // The store the new database must be in: "sqlite" (a file of the data
  // folder) or "postgresql" (the store the configuration names).
  std::string store = "sqlite";
  std::string name;
  Fixture fixture = Fixture::Empty;
  std::string adminUser = "admin";
  std::string adminPasswordFile;  // empty: KIV_PORTAL_ADMIN_PASSWORD
  HashCost hashCost = HashCost::Interactive;
};
int Init(const InitSettings& settings);

struct PasswdSettings {
  std::string dataFolder;
  std::string storesFile;
  std::string name;
  std::string user;
  HashCost hashCost = HashCost::Interactive;
};
// Reads the new password from the first line of stdin (without echo on a
// terminal).
int Passwd(const PasswdSettings& settings);

struct UserSettings {
  std::string dataFolder;
  std::string storesFile;
  std::string name;
  NewUser user;
};
int AddUser(const UserSettings& settings);

struct ImportSettings {
  std::string dataFolder;
  std::string storesFile;
  std::string name;
  std::string attributePath;
  std::string file;  // "-": standard input
};
// Loads a history file (history_file.hpp) into a time-series attribute, all
// rows or none, and prints how many rows it imported.
int Import(const ImportSettings& settings);

struct RetentionSettings {
  std::string dataFolder;
  std::string storesFile;
  std::string name;
  std::string olderThan;  // UTC "yyyy-mm-dd[ hh:mm:ss]"
};
// Drops a PostgreSQL store's sample partitions that hold only samples older
// than the time, and prints each one dropped.
int Retention(const RetentionSettings& settings);

}  // namespace kiv::portal::daemon
