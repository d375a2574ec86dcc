// The class behind kivportal.hpp's Open(): the reference portal data
// service ("KivPortal.KivData") on SQLite or PostgreSQL.
//
// One database per registered server/database name: a file in the data
// folder or a PostgreSQL store (stores.hpp); the first field of every
// connection string picks it. Every operation but
// RegisteredServers checks the connection string's login and the login's
// effective rights on the elements it touches (see access.hpp, saves.hpp and
// docs/portal.md). Safe to call from several threads at once.
//
// Errors: kiv::Error with source "KivPortal.KivData" and the numbers of
// portal_errors.hpp. A refused login makes TestConnection answer false and
// every other operation raise PortalError::kLoginFailed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kiv/portal_service.hpp"
#include "kivportal.hpp"
#include "wire/portal_operations.hpp"

namespace kiv::portal {

class Authenticator;
class Database;
class StandbyReads;
class SubscriptionBroker;
class Connection;
struct Caller;

class KivPortalService final : public PortalService {
 public:
  // Raises kInvalidArgument when the data folder does not exist.
  static std::shared_ptr<KivPortalService> Open(PortalOptions options);

  explicit KivPortalService(PortalOptions options);
  ~KivPortalService() override;

  KIV_PORTAL_SERVICE_OVERRIDES

  // Keeps the database `name` in the PostgreSQL store uri from now on (an
  // embedding application's or a test's store added after the start).
  void AddPostgresStore(const std::string& name, const std::string& uri);

  // The Changes calls waiting now, blocked or parked (tests, benchmarks).
  std::size_t WaitingChanges();

 private:
  struct Session;
  // The caller's login checked on a pooled connection. reading: the login
  // and the rest of the call read in one transaction (one snapshot, and one
  // round of file locking instead of one per statement); such a call may be
  // served by a standby (PortalOptions::readFromStandby).
  Session Login(const std::string& connectionString, bool reading = false);
  std::shared_ptr<Database> DatabaseFor(const std::string& name);
  // The standby reads of the PostgreSQL store `name`, or null (none allowed,
  // or not a PostgreSQL store).
  std::shared_ptr<StandbyReads> StandbysFor(const std::string& name);
  // The caller of the connection string, after check (if any) ran on its
  // connection; nothing of the session is kept (calls that wait afterwards).
  Caller CheckedCaller(const std::string& connectionString,
                       const std::function<void(Connection&, const Caller&)>& check = {});
  // The subscriptions, made at the first that is asked for.
  SubscriptionBroker& Broker();
  // The PostgreSQL store of the database `name`, or empty.
  std::string PostgresUriOf(const std::string& name);
  // Wakes the subscriptions of the connection string's database after a
  // write of this service.
  void ChangesCommitted(const std::string& connectionString);

  PortalOptions options_;
  std::unique_ptr<Authenticator> authenticator_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Database>> databases_;
  std::map<std::string, std::shared_ptr<StandbyReads>> standbys_;
  // Last: its feeds end before anything they use.
  std::unique_ptr<SubscriptionBroker> broker_;
};

}  // namespace kiv::portal
