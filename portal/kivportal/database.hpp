// The databases of a data folder: one SQLite file per registered
// server/database name, its schema migrations, and a pool of connections
// per database so that several threads can call at once. The
// pool lends connections of the storage seam (store.hpp), whatever the
// engine behind them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"
#include "stores.hpp"

namespace kiv::portal {

// True for [A-Za-z0-9_][A-Za-z0-9_.-]{0,63} without "..": such a name never
// names anything but a file directly inside the data folder.
bool IsValidDatabaseName(std::string_view name);
// The file of a database name; raises kUnknownDatabase for an invalid name
// (the name is not echoed).
std::filesystem::path DatabaseFile(const std::filesystem::path& folder, std::string_view name);
// The valid names that have a database file in the folder, sorted.
std::vector<std::string> ListDatabases(const std::filesystem::path& folder);

// The schema version that Migrate brings a database of the engine to.
int CurrentSchemaVersion(Engine engine = Engine::Sqlite);
// Applies every migration newer than the database's schema version, each in
// its own Exclusive transaction.
void Migrate(Connection& connection);
// The same inside the caller's transaction (a new database made whole or
// not at all).
void ApplyMigrations(Connection& connection);
// The PostgreSQL schema's migrations (postgres_schema.cpp).
const std::vector<std::string>& PostgresMigrations();
// Migration 2 of PostgreSQL: the samples' partitions made as time moves on
// (postgres_partitions.cpp).
const std::string& PostgresPartitionsMigration();
// Makes the samples' partitions of the spans ahead and of the rows the
// default partition holds; the names made.
std::vector<std::string> MakeSamplePartitions(Connection& connection);
// Detaches and drops the samples' partitions that hold only times before
// `before` (a partition that holds later ones is kept whole); the names
// dropped, oldest first.
std::vector<std::string> DropSamplePartitions(Connection& connection, std::int64_t before);
// Makes a new PostgreSQL database's partitions by month instead of by year
// (MakeSamplePartitions then makes them); only while it holds no samples.
void PartitionSamplesByMonth(Connection& connection);

// The schema version of the database (0: none yet).
int SchemaVersion(Connection& connection);

// The connections of every pool of the process (the daemon's /metrics):
// open (idle or lent), lent to a call now, and dropped because the server
// had ended them (a restart, a fail-over, a terminated session), each one
// then replaced by a new connection when a call needs it.
struct PoolFigures {
  std::int64_t open = 0;
  std::int64_t lent = 0;
  std::uint64_t dropped = 0;
};
PoolFigures PooledConnections();

class PartitionUpkeep;

class Database {
 public:
  // A connection lent by the pool; goes back (with its statements reset)
  // when the lease ends.
  class Lease {
   public:
    Lease(Database& owner, std::unique_ptr<Connection> connection);
    ~Lease();
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    Database* owner_;
    std::unique_ptr<Connection> connection_;
  };

  // Opens an existing database file and migrates it; raises kUnknownDatabase
  // when the file does not exist. Every connection of the pool commits with
  // the given durability.
  static std::shared_ptr<Database> Open(const std::filesystem::path& file,
                                        Durability durability = Durability::Crash);
  // Creates a new database file with the current schema; raises
  // kInvalidArgument when the file exists already.
  static std::shared_ptr<Database> Create(const std::filesystem::path& file);
  // A PostgreSQL database made by `init` (migrated to the current schema);
  // raises kUnknownDatabase when it holds no portal schema.
  static std::shared_ptr<Database> OpenPostgres(const std::string& uri,
                                                Durability durability = Durability::Crash);

  Lease Acquire();

  // Makes a new connection of the pool.
  using Connector = std::function<std::unique_ptr<Connection>(Database&)>;
  explicit Database(Connector connect);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Shared by the pool's SQLite connections (SqliteConnection::ShareWriteLock).
  std::mutex& WriteLock() { return writers_; }

 private:
  void Release(std::unique_ptr<Connection> connection);

  Connector connect_;
  // Of a PostgreSQL database: its partitions kept ahead (postgres_upkeep.hpp).
  std::unique_ptr<PartitionUpkeep> upkeep_;
  std::mutex mutex_;
  std::mutex writers_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

using DatabasePtr = std::shared_ptr<Database>;

// The database `name` of a portal: its PostgreSQL store, or its file.
DatabasePtr OpenDatabase(const Stores& stores, std::string_view name,
                         Durability durability = Durability::Crash);
// The valid names with a file in the folder or a PostgreSQL store, sorted.
std::vector<std::string> ListDatabases(const Stores& stores);

}  // namespace kiv::portal
