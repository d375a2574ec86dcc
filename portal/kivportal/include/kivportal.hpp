// The reference portal as its users see it: the options of a service, the
// one way to open it, and the maintenance of a data folder. The service
// itself is the PortalService of the wire (kiv/portal_service.hpp); how it
// is built stays inside the portal. The error numbers are in
// portal_errors.hpp, the PostgreSQL stores configuration in stores.hpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/portal_service.hpp"
#include "stores.hpp"

namespace kiv::portal {

class LoginAttempts;

// The cost passwords are hashed with.
enum class HashCost {
  Interactive,  // the default: crypto_pwhash_*_INTERACTIVE
  Moderate,     // crypto_pwhash_*_MODERATE
  Minimum,      // crypto_pwhash_*_MIN: for tests only
};

// What a committed transaction survives. Both keep the database consistent
// (all of a transaction or nothing) through a process crash and a power
// loss; they differ in whether the last commits may be lost.
enum class Durability {
  // SQLite: WAL with synchronous=NORMAL: a process crash loses nothing
  // committed; a power loss or system crash may roll back the commits since
  // the last checkpoint. PostgreSQL: the server's own setting.
  Crash,
  // SQLite: WAL with synchronous=FULL: the log is synced at every commit, so
  // a commit also survives a power loss; each commit costs an fsync.
  // PostgreSQL: synchronous_commit=on for the session.
  PowerLoss,
};

// One sample of a time series.
struct Sample {
  std::int64_t time = 0;  // seconds since 1970-01-01 UTC
  double value = 0.0;
  bool null = false;
};

// Limits of live-value subscriptions (docs/portal.md, "Subscriptions").
struct SubscriptionLimits {
  std::size_t maxSubscriptions = 10'000;          // of the service
  std::size_t maxLoginSubscriptions = 100;        // of one login
  std::size_t maxAttributes = 100'000;            // of one subscription
  std::size_t maxWaitingCalls = 4'096;            // Changes calls waiting at once
  std::size_t maxLoginWaitingCalls = 64;          // of one login
  std::chrono::seconds expiry{60};                // uncollected for this long: ended
  std::size_t bufferRows = 100'000;               // held per subscription; more: read back
  std::chrono::seconds changeLogKeep{24 * 3600};  // the change log's span
  // How long a parked Changes call, once woken by a change, waits for more
  // to answer with (fewer, fuller answers); 0: it answers at once.
  std::chrono::milliseconds gather{10};
};

struct PortalOptions {
  std::filesystem::path dataFolder;
  // The operating-system user whose integrated-security logins are accepted
  // (the in-process service passes CurrentOsUser()); empty refuses
  // integrated security, which is what the daemon does.
  std::string integratedUser;
  // The most rows one result table of DataRequest holds.
  std::size_t maxRows = 5'000'000;
  // The cost the passwords of the data folder are hashed with: refusals of
  // unknown users and users without a password are made to cost the same.
  HashCost hashCost = HashCost::Interactive;
  // Receives one line per refused login (user name, client address and
  // reason; never a password), from several serving threads at once; empty
  // drops them.
  std::function<void(const std::string&)> log{};
  // The failed-login counts of the back-off; null keeps them in memory (or
  // in PostgreSQL, above).
  std::shared_ptr<LoginAttempts> loginAttempts{};
  // What a commit survives: a process crash (the default), or also a power
  // loss (an fsync per commit).
  Durability durability = Durability::Crash;
  // The databases kept in PostgreSQL instead of the data folder (see
  // stores.hpp). With any, the failed-login counts default to a table in the
  // first of them, shared by every daemon.
  StoreMap postgresStores{};
  // Reads of PostgreSQL stores may be served by their standbys (the hosts of
  // the store's URI that are standbys): only by one that lags the primary
  // by at most standbyMaxLag and has replayed the reading login's last write
  // (waiting up to standbyMaxLag for it); else by the primary.
  bool readFromStandby = false;
  std::chrono::milliseconds standbyMaxLag{1000};
  SubscriptionLimits subscriptions{};
};

// The reference portal data service ("KivPortal.KivData") on the data
// folder and stores of options: one database per server/database name, every
// operation but RegisteredServers checking the connection string's login and
// its rights (docs/portal.md). Safe to call from several threads at once.
// A refused login makes TestConnection answer false and every other
// operation raise PortalError::kLoginFailed. Raises kInvalidArgument when the
// data folder does not exist.
std::shared_ptr<PortalService> Open(PortalOptions options);

// The user name of this process's effective user, or empty.
std::string CurrentOsUser();

// Maintenance of a data folder outside the service: creating databases (the
// `init` command), setting passwords (`passwd`), and bulk data for
// benchmarks and tests. These functions check no logins: they are for the
// operator of the folder.

enum class Fixture {
  Empty,     // schema and the administrator only
  Demo,      // a small plant with data of every format
  SelfTest,  // the fixture the component self-test expects
};

struct InitOptions {
  Fixture fixture = Fixture::Empty;
  std::string adminUser = "admin";
  // Required; there are no built-in passwords.
  std::string adminPassword;
  HashCost hashCost = HashCost::Interactive;
  // Demo only: the end of the sample period in UTC seconds (0: the current
  // hour) and its length in one-minute samples (a week by default).
  std::int64_t demoEnd = 0;
  std::int64_t demoSampleMinutes = 7 * 24 * 60;
};

// Creates the database `name`. A file is built under a temporary name and
// renamed when complete; a PostgreSQL store (when stores maps the name to
// one) gets its schema and contents in one transaction. So a failed init
// leaves nothing behind. Raises kUnknownDatabase for an invalid name,
// kInvalidArgument when it exists or the password is empty.
void InitDatabase(const Stores& stores, const std::string& name, const InitOptions& options);

// Sets the password of a user login; kNotFound for no such user, and
// kInvalidArgument for an empty password.
void SetPassword(const Stores& stores, const std::string& name, const std::string& user,
                 const std::string& password, HashCost cost);

struct NewUser {
  std::string user;
  std::string description;
  // Groups the user joins, by name; each must exist.
  std::vector<std::string> groups;
  // Portal-wide rights (kivAccessFlags bits).
  int systemRights = 0;
  // Accept integrated security for this login (in-process only).
  bool integrated = false;
};
// Adds a user login without a password (set one with SetPassword);
// kInvalidArgument when the name is taken or the rights are not 0..31,
// kNotFound for an unknown group.
void AddUser(const Stores& stores, const std::string& name, const NewUser& user);

// Writes count samples of a time-series attribute at start, start + step,
// ... (UTC seconds) in one transaction, replacing samples at the same times.
// Without a value function the values are a deterministic wave. A million
// samples take under two seconds in an optimised build.
void CreateSamples(const Stores& stores, const std::string& name, std::int64_t attributeId,
                   std::int64_t start, std::int64_t step, std::int64_t count,
                   std::function<double(std::int64_t)> value = {});

// Writes samples into the time-series attribute at attributePath (item
// names from the top level, then the attribute's, separated by "/"; names
// compare without regard to letter case, and of equal names the first made
// counts) in one transaction committed with Durability::PowerLoss, replacing
// samples at the same times. Raises kNotFound when the path names no
// attribute, kInvalidArgument when the attribute is no time series. Returns
// the attribute's ID.
std::int64_t ImportSamples(const Stores& stores, const std::string& name,
                           std::string_view attributePath, const std::vector<Sample>& samples);

// Detaches and drops, in one transaction, the sample partitions of a
// PostgreSQL store that hold only times before `before` (UTC seconds), with
// their samples; a partition that holds a later time is kept whole, and the
// default partition is never dropped. Returns the partitions dropped,
// oldest first. Raises kInvalidArgument for an SQLite store (it keeps its
// samples in one table).
std::vector<std::string> DropSamplePartitionsBefore(const Stores& stores, const std::string& name,
                                                    std::int64_t before);

// The deterministic wave of the demo plant: sample i of series `seed`.
double DemoWave(std::int64_t seed, std::int64_t i);

}  // namespace kiv::portal
