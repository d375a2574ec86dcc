/*
 * Picks the storage for a database name, prepares it and lends out its connections. A first
 * connection brings the schema up to date before the database object is handed to the caller, and
 * then becomes the pool's first idle one. Acquire takes an idle connection or makes a new one and
 * wraps it in a Lease, whose destructor gives it back through Release. Leases and SQLite
 * connections refer to their Database by plain pointer, so the Database must outlive them. The
 * connection counters are shared by all pools of the process.
 */
#include "database.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "portal_errors.hpp"
#include "postgres.hpp"
#include "postgres_upkeep.hpp"
#include "sqlite.hpp"

namespace kiv::portal {
namespace {

constexpr std::string_view kExtension = ".kivdb";

bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
    return true;
  }
  return !first && (c == '.' || c == '-');
}

// The SQLite connections of one Database share its write mutex, so the owner must exist before its
// first connection is made.
std::unique_ptr<Connection> ConnectSqlite(Database& owner, const std::filesystem::path& file,
                                          bool create, Durability durability) {
  auto connection = std::make_unique<SqliteConnection>(file, create, durability);
  connection->ShareWriteLock(&owner.WriteLock());
  return connection;
}

}  // namespace

// Takes 1 to 64 characters: "Plant.1" passes, while ".hidden" fails on its first character and
// "a..b" on the final search.
bool IsValidDatabaseName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsNameChar(name[i], i == 0)) return false;
  }
  return name.find("..") == std::string_view::npos;
}

std::filesystem::path DatabaseFile(const std::filesystem::path& folder, std::string_view name) {
  if (!IsValidDatabaseName(name)) {
    RaisePortal(PortalError::kUnknownDatabase, "Invalid server/database name");
  }
  // The extension is appended, not replaced, so a dot in the name survives: "Plant.1" becomes
  // "Plant.1.kivdb", and stem() in ListDatabases gives "Plant.1" back.
  return folder / (std::string(name) + std::string(kExtension));
}

std::vector<std::string> ListDatabases(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto& path = entry.path();
    if (path.extension() != kExtension || !entry.is_regular_file(error)) continue;
    auto stem = path.stem().string();
    if (IsValidDatabaseName(stem)) names.push_back(stem);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Counted without a lock; read one by one by PooledConnections.
std::atomic<std::int64_t> openConnections{0};
std::atomic<std::int64_t> lentConnections{0};
std::atomic<std::uint64_t> droppedConnections{0};

void Dropped() {
  openConnections.fetch_sub(1, std::memory_order_relaxed);
  droppedConnections.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

PoolFigures PooledConnections() {
  PoolFigures figures;
  figures.open = openConnections.load(std::memory_order_relaxed);
  figures.lent = lentConnections.load(std::memory_order_relaxed);
  figures.dropped = droppedConnections.load(std::memory_order_relaxed);
  return figures;
}

Database::Lease::Lease(Database& owner, std::unique_ptr<Connection> connection)
    : owner_(&owner), connection_(std::move(connection)) {
  lentConnections.fetch_add(1, std::memory_order_relaxed);
}

// Moving a lease leaves the count alone; the one lease that still holds the connection subtracts
// it, so each loan is counted once.
Database::Lease::~Lease() {
  if (!connection_) return;  // moved from
  lentConnections.fetch_sub(1, std::memory_order_relaxed);
  owner_->Release(std::move(connection_));
}

Database::Database(Connector connect) : connect_(std::move(connect)) {}

// Lent connections are not in idle_, so the subtraction is right only once every lease has ended.
// The members are still alive here; idle_ is declared after writers_ and so destroyed before the
// mutex its connections share.
Database::~Database() {
  openConnections.fetch_sub(static_cast<std::int64_t>(idle_.size()), std::memory_order_relaxed);
}

std::shared_ptr<Database> Database::Open(const std::filesystem::path& file, Durability durability) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    RaisePortal(PortalError::kUnknownDatabase, "No such server/database is registered");
  }
  // The connector gets the owner as an argument; capturing the shared_ptr would make the database
  // own itself and never be freed.
  auto database = std::make_shared<Database>([file, durability](Database& owner) {
    return ConnectSqlite(owner, file, false, durability);
  });
  auto connection = ConnectSqlite(*database, file, false, durability);
  Migrate(*connection);
  // Counted after the migration, so a throw above leaves the figure unchanged, and before Release,
  // which subtracts one again if the connection turns out unusable.
  openConnections.fetch_add(1, std::memory_order_relaxed);
  database->Release(std::move(connection));
  return database;
}

std::shared_ptr<Database> Database::Create(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    RaisePortal(PortalError::kInvalidArgument, "The database exists already");
  }
  // Later connections open the file without the create flag; the one made below with it has
  // created the file by then.
  auto database = std::make_shared<Database>(
      [file](Database& owner) { return ConnectSqlite(owner, file, false, Durability::Crash); });
  auto connection = ConnectSqlite(*database, file, true, Durability::Crash);
  Migrate(*connection);
  openConnections.fetch_add(1, std::memory_order_relaxed);
  database->Release(std::move(connection));
  return database;
}

std::shared_ptr<Database> Database::OpenPostgres(const std::string& uri, Durability durability) {
  auto connect = [uri, durability](Database&) {
    return std::unique_ptr<Connection>(std::make_unique<PostgresConnection>(uri, durability));
  };
  auto database = std::make_shared<Database>(connect);
  auto connection = connect(*database);
  // Checked before Migrate, which would otherwise apply every migration to a store without a
  // schema.
  if (SchemaVersion(*connection) == 0) {
    RaisePortal(PortalError::kUnknownDatabase,
                "The PostgreSQL store holds no portal database (run kiv-portal init)");
  }
  Migrate(*connection);
  MakeSamplePartitions(*connection);
  database->upkeep_ = std::make_unique<PartitionUpkeep>(uri, durability);
  openConnections.fetch_add(1, std::memory_order_relaxed);
  database->Release(std::move(connection));
  return database;
}

DatabasePtr OpenDatabase(const Stores& stores, std::string_view name, Durability durability) {
  if (!IsValidDatabaseName(name)) {
    RaisePortal(PortalError::kUnknownDatabase, "Invalid server/database name");
  }
  // A PostgreSQL store takes precedence over a file of the same name.
  auto found = stores.postgres.find(std::string(name));
  if (found != stores.postgres.end()) return Database::OpenPostgres(found->second, durability);
  return Database::Open(DatabaseFile(stores.folder, name), durability);
}

std::vector<std::string> ListDatabases(const Stores& stores) {
  auto names = ListDatabases(stores.folder);
  for (const auto& entry : stores.postgres) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  // unique drops only adjacent duplicates, hence the sort first; a name with both a file and a
  // store is listed once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Database::Lease Database::Acquire() {
  if (upkeep_) upkeep_->Poke();
  for (;;) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      // Leaving the loop also releases the mutex, so opening a connection below does not hold up
      // other callers.
      if (idle_.empty()) break;
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    // One the server ended while it was idle (a restart) would fail the
    // call: it is closed, and the next one tried.
    if (connection->Usable()) return Lease(*this, std::move(connection));
    Dropped();
  }
  auto connection = connect_(*this);
  openConnections.fetch_add(1, std::memory_order_relaxed);
  return Lease(*this, std::move(connection));
}

// Every connection is kept: there are never more than the most calls that
// ran at once (the server's worker count bounds them), and a connection
// opened anew would prepare all its statements again.
void Database::Release(std::unique_ptr<Connection> connection) {
  connection->ResetAll();
  // A connection the server dropped (a restart, a fail-over) is not lent
  // again: the next caller gets a new one.
  if (!connection->Usable()) {
    Dropped();
    return;
  }
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(connection));
}

}  // namespace kiv::portal
