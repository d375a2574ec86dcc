/*
 * Answers the portal's calls against the database that the connection string names. Each call that
 * touches a store goes through Login, which finds or opens the database, leases a connection and
 * authenticates the caller on it; the query and save functions then work with that connection and
 * caller. Reads put the login and the query together inside RetryOnConflict and may be served by a
 * standby. Writes log in once on the primary and run through Writing, which retries the work and
 * notes the write for the standbys. The open databases, the standbys and the PostgreSQL store list
 * are shared by all calls under mutex_.
 */
#include <pwd.h>
#include <unistd.h>

#include "auth.hpp"
#include "data_exchange.hpp"
#include "database.hpp"
#include "element_queries.hpp"
#include "icons.hpp"
#include "kiv/error.hpp"
#include "kivportal_service.hpp"
#include "portal_errors.hpp"
#include "saves.hpp"
#include "shared_login_attempts.hpp"
#include "standby_reads.hpp"
#include "store.hpp"
#include "subscription_broker.hpp"
#include "wire/call_context.hpp"

namespace kiv::portal {

std::string CurrentOsUser() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested; either
  // way the name is empty. On success pw_name points into buffer, and the returned string copies
  // it before buffer goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) {
    return {};
  }
  return result->pw_name;
}

// Members are destroyed in reverse order, so reading must stay declared after lease: its
// transaction has to end while the connection is still leased.
struct KivPortalService::Session {
  Database::Lease lease;
  std::unique_ptr<Transaction> reading;  // ends before the lease does
  Caller caller;
  std::shared_ptr<StandbyReads> standbys;  // of the database, or null
  std::uint64_t client = 0;                // the connection string's hash
};

std::shared_ptr<KivPortalService> KivPortalService::Open(PortalOptions options) {
  std::error_code error;
  // With the error_code overload a path that cannot be examined gives false instead of a
  // filesystem exception, so callers get kInvalidArgument for it as for a missing folder or a
  // plain file.
  if (!std::filesystem::is_directory(options.dataFolder, error)) {
    RaisePortal(PortalError::kInvalidArgument, "The data folder does not exist");
  }
  return std::make_shared<KivPortalService>(std::move(options));
}

std::shared_ptr<PortalService> Open(PortalOptions options) {
  return KivPortalService::Open(std::move(options));
}

namespace {

// The counts of a service whose options give none: in memory, or in the
// first PostgreSQL store, where every daemon on it sees them.
std::shared_ptr<LoginAttempts> AttemptsFor(const PortalOptions& options) {
  // Counts given in the options win. Without them and without a PostgreSQL store this returns
  // null, and the choice is left to the Authenticator.
  if (options.loginAttempts || options.postgresStores.empty()) return options.loginAttempts;
  auto uri = options.postgresStores.begin()->second;
  auto durability = options.durability;
  auto database = std::make_shared<std::shared_ptr<Database>>();
  auto mutex = std::make_shared<std::mutex>();
  // The database is opened at the first use of the counts, not when the service is made. The
  // handle and its mutex are behind shared pointers so that copies of this function share one
  // database. If the opening throws, the handle stays empty and the next use tries again.
  return std::make_shared<SharedLoginAttempts>([uri, durability, database, mutex] {
    std::lock_guard lock(*mutex);
    if (!*database) *database = Database::OpenPostgres(uri, durability);
    return *database;
  });
}

}  // namespace

// The argument has been moved from when the authenticator is built, so everything is read from
// options_, which must stay declared before authenticator_. The store for the login counts is
// chosen here once; AddPostgresStore does not change it later.
KivPortalService::KivPortalService(PortalOptions options)
    : options_(std::move(options)),
      authenticator_(std::make_unique<Authenticator>(AuthOptions{
          options_.integratedUser, options_.hashCost, AttemptsFor(options_), options_.log, {}})) {}

KivPortalService::~KivPortalService() = default;

void KivPortalService::AddPostgresStore(const std::string& name, const std::string& uri) {
  if (!IsValidDatabaseName(name)) {
    RaisePortal(PortalError::kUnknownDatabase, "Invalid server/database name");
  }
  std::lock_guard lock(mutex_);
  // The address and the cached handles change under one lock: left in place, the handles of a
  // replaced store would keep serving the old address. The next call for the name opens it anew.
  options_.postgresStores[name] = uri;
  databases_.erase(name);
  standbys_.erase(name);
}

std::shared_ptr<Database> KivPortalService::DatabaseFor(const std::string& name) {
  if (!IsValidDatabaseName(name)) {
    RaisePortal(PortalError::kUnknownDatabase, "Invalid server/database name");
  }
  // The lock is held while the database opens, so two first calls for one name cannot open it
  // twice; other names wait as well. A failed opening throws before emplace, so nothing is kept
  // and the next call tries again.
  std::lock_guard lock(mutex_);
  auto found = databases_.find(name);
  if (found != databases_.end()) return found->second;
  auto database =
      OpenDatabase(Stores(options_.dataFolder, options_.postgresStores), name, options_.durability);
  databases_.emplace(name, database);
  return database;
}

std::shared_ptr<StandbyReads> KivPortalService::StandbysFor(const std::string& name) {
  if (!options_.readFromStandby) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = standbys_.find(name);
  if (found != standbys_.end()) return found->second;
  auto store = options_.postgresStores.find(name);
  // A name without a PostgreSQL store has no standbys. The null is not cached, so a store added
  // under that name later is found.
  if (store == options_.postgresStores.end()) return nullptr;
  auto standbys =
      std::make_shared<StandbyReads>(store->second, options_.durability, options_.standbyMaxLag);
  standbys_.emplace(name, standbys);
  return standbys;
}

namespace {

// Runs a write of the session's caller (RetryOnConflict). Afterwards, also
// when it failed (it may have committed all the same), the caller's reads
// wait for a standby to replay what the primary holds now.
// Read-your-writes holds per connection string (the login and its server):
// it is what names a client to the service, in process and over HTTP alike,
// where one client's calls may come on several HTTP connections. Only its
// hash is kept, never the password.
template <typename Session, typename Work>
auto Writing(Session& session, Work&& work) {
  // The destructor of note runs after the work has returned or thrown, which covers both outcomes.
  // Only the work is repeated on a conflict; the session, with its connection and caller, stays
  // the same for each attempt.
  struct Note {
    Session& session;
    ~Note() {
      if (session.standbys) session.standbys->Wrote(session.client, *session.lease);
    }
  } note{session};
  return RetryOnConflict(std::forward<Work>(work));
}

}  // namespace

// Reads log in inside RetryOnConflict too: a read whose store connection was
// lost under it runs again on a new one (writes run again only where nothing
// of them was committed, which the store tells apart).
KivPortalService::Session KivPortalService::Login(const std::string& connectionString,
                                                  bool reading) {
  auto fields = ParseConnectionString(connectionString);
  if (!fields) RaisePortal(PortalError::kBadConnectionString, "Malformed connection string");
  auto database = DatabaseFor(fields->server);
  auto standbys = StandbysFor(fields->server);
  auto client = std::hash<std::string>{}(connectionString);
  // Only reads ask for a standby; when it offers no lease, the read takes a connection of the
  // primary. The hash given here is the one Writing passes to Wrote, which ties a client's reads
  // to its earlier writes.
  auto standby = reading && standbys ? standbys->Lease(client) : std::optional<Database::Lease>();
  Session session{standby ? std::move(*standby) : database->Acquire(),
                  nullptr,
                  {},
                  reading ? nullptr : standbys,
                  client};
  if (reading) {
    // Begun before the authentication, so the login check and the query that follows run in one
    // read transaction. A write session has none.
    session.reading = std::make_unique<Transaction>(*session.lease, Transaction::Kind::Read);
  }
  auto caller = authenticator_->Authenticate(*session.lease, connectionString, *fields,
                                             wire::CurrentCall().clientAddress);
  if (!caller) RaisePortal(PortalError::kLoginFailed, "Login failed");
  session.caller = std::move(*caller);
  return session;
}

// check runs inside the read transaction of the login and may throw to refuse the caller; an empty
// one is skipped. It can run more than once, so it should leave nothing behind that a second run
// would spoil.
Caller KivPortalService::CheckedCaller(
    const std::string& connectionString,
    const std::function<void(Connection&, const Caller&)>& check) {
  return RetryOnConflict([&] {
    auto session = Login(connectionString, true);
    if (check) check(*session.lease, session.caller);
    return session.caller;
  });
}

Variant KivPortalService::TestConnection(std::string& connectionString) {
  try {
    RetryOnConflict([&] { Login(connectionString, true); });
  } catch (const Error& error) {
    // Only a refused login counts as false. A malformed connection string, an unknown database or
    // a store that fails is still thrown, so the client can tell them apart from a wrong login.
    if (error.Number() == PortalError::kLoginFailed) return false;
    throw;
  }
  return true;
}

Variant KivPortalService::RegisteredServers() {
  StoreMap postgres;
  {
    // The map is copied so that the lock is not held while ListDatabases goes through the folder
    // and the stores.
    std::lock_guard lock(mutex_);
    postgres = options_.postgresStores;
  }
  auto names = ListDatabases(Stores(options_.dataFolder, std::move(postgres)));
  if (names.empty()) return Variant();
  VariantArray array;
  for (auto& name : names) array.emplace_back(std::move(name));
  return Variant(std::move(array));
}

RecordsetPtr KivPortalService::Elements(std::string& connectionString, std::int32_t elementType,
                                        std::int32_t& id) {
  return RetryOnConflict([&] {
    auto session = Login(connectionString, true);
    return QueryElements(*session.lease, session.caller, elementType, id);
  });
}

RecordsetPtr KivPortalService::Element(std::string& connectionString, std::int32_t elementType,
                                       std::int32_t& id) {
  return RetryOnConflict([&] {
    auto session = Login(connectionString, true);
    return QueryElement(*session.lease, session.caller, elementType, id);
  });
}

Variant KivPortalService::GetItem(std::string& connectionString, std::int32_t& itemId,
                                  ItemOutputs& outputs) {
  return RetryOnConflict([&]() -> Variant {
    auto session = Login(connectionString, true);
    return QueryItem(*session.lease, session.caller, itemId, outputs);
  });
}

Variant KivPortalService::SaveItem(std::string& connectionString, std::int32_t& itemId,
                                   std::int32_t parentId, std::int16_t type, std::int32_t& icon,
                                   std::string& name, std::string& description,
                                   TextList& itemPermissions, TextList& attributes,
                                   TextList& parameters, TextList& attributePermissions,
                                   Variant& attributeIds) {
  // The login is outside the retried part, unlike in the reads. The in-out arguments are captured
  // by reference, so a repeated attempt starts with what the one before left in them. Failure is
  // reported by an exception, never by the returned value.
  auto session = Login(connectionString);
  Writing(session, [&] {
    SaveNewItem(*session.lease, session.caller, itemId, parentId, type, icon, name, description,
                itemPermissions, attributes, parameters, attributePermissions, attributeIds);
  });
  return true;
}

Variant KivPortalService::UpdateItem(std::string& connectionString, std::int32_t& itemId,
                                     std::string& name, std::string& description) {
  auto session = Login(connectionString);
  // The qualification is needed: inside the class the plain name would find this method and not
  // the function of the namespace.
  Writing(session,
          [&] { portal::UpdateItem(*session.lease, session.caller, itemId, name, description); });
  return true;
}

Variant KivPortalService::DeleteItem(std::string& connectionString, std::int32_t& itemId) {
  auto session = Login(connectionString);
  Writing(session, [&] { portal::DeleteItem(*session.lease, session.caller, itemId); });
  return true;
}

Variant KivPortalService::SaveAttribute(TextList& parameters, TextList& permissions,
                                        std::string& connectionString, std::int32_t& attributeId,
                                        std::int32_t& parentItemId, std::int32_t& baseAttributeId,
                                        std::int32_t& icon, std::string& name,
                                        std::string& description) {
  auto session = Login(connectionString);
  Writing(session, [&] {
    portal::SaveAttribute(*session.lease, session.caller, parameters, permissions, attributeId,
                          parentItemId, baseAttributeId, icon, name, description);
  });
  return true;
}

Variant KivPortalService::DeleteAttribute(std::string& connectionString,
                                          std::int32_t& attributeId) {
  auto session = Login(connectionString);
  Writing(session, [&] { portal::DeleteAttribute(*session.lease, session.caller, attributeId); });
  return true;
}

Variant KivPortalService::SavePermission(std::string& connectionString, std::int32_t& elementId,
                                         TextList& permissions) {
  auto session = Login(connectionString);
  Writing(session,
          [&] { portal::SavePermission(*session.lease, session.caller, elementId, permissions); });
  return true;
}

Variant KivPortalService::DeletePermission(std::string& connectionString, std::int32_t& elementId,
                                           std::int32_t elementType, std::int32_t loginId) {
  auto session = Login(connectionString);
  // Unlike the other deletions, this one hands on the answer of the function it calls instead of a
  // fixed true.
  return Writing(session, [&] {
    return portal::DeletePermission(*session.lease, session.caller, elementId, elementType,
                                    loginId);
  });
}

RecordsetPtr KivPortalService::Icons(std::string& connectionString) {
  return RetryOnConflict([&] {
    auto session = Login(connectionString, true);
    return QueryIcons(*session.lease);
  });
}

Variant KivPortalService::DataRequest(std::string& connectionString, bool combine,
                                      RecordsetPtr& requestTable) {
  return RetryOnConflict([&] {
    auto session = Login(connectionString, true);
    return RunDataRequest(*session.lease, session.caller, combine, requestTable, options_.maxRows);
  });
}

Variant KivPortalService::CommitData(std::string& connectionString, bool& /*flag*/,
                                     RecordsetPtr& writeTable) {
  auto session = Login(connectionString);
  auto answer =
      Writing(session, [&] { return CommitValues(*session.lease, session.caller, writeTable); });
  // Reached only when CommitValues succeeded, as an exception leaves before it. Writing has
  // already noted the write for the standbys, so a read that this call sets off with the same
  // connection string waits for the new values.
  ChangesCommitted(connectionString);
  return answer;
}

}  // namespace kiv::portal
