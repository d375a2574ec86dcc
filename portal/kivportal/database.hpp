// The databases of a data folder: one SQLite file per registered
// server/database name, its schema migrations, and a small pool of
// connections per database so that several threads can call at once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite.hpp"

namespace kiv::portal {

// True for [A-Za-z0-9_][A-Za-z0-9_.-]{0,63} without "..": such a name never
// names anything but a file directly inside the data folder.
bool IsValidDatabaseName(std::string_view name);
// The file of a database name; raises kUnknownDatabase for an invalid name
// (the name is not echoed).
std::filesystem::path DatabaseFile(const std::filesystem::path& folder, std::string_view name);
// The valid names that have a database file in the folder, sorted.
std::vector<std::string> ListDatabases(const std::filesystem::path& folder);

// The schema version that Migrate brings a database to.
int CurrentSchemaVersion();
// Applies every migration newer than the file's PRAGMA user_version, each in
// its own transaction.
void Migrate(SqliteConnection& connection);

class Database {
 public:
  // A connection lent by the pool; goes back (with its statements reset)
  // when the lease ends.
  class Lease {
   public:
    Lease(Database& owner, std::unique_ptr<SqliteConnection> connection);
    ~Lease();
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteConnection& operator*() const { return *connection_; }
    SqliteConnection* operator->() const { return connection_.get(); }

   private:
    Database* owner_;
    std::unique_ptr<SqliteConnection> connection_;
  };

  // Opens an existing database file and migrates it; raises kUnknownDatabase
  // when the file does not exist. Every connection of the pool commits with
  // the given durability.
  static std::shared_ptr<Database> Open(const std::filesystem::path& file,
                                        Durability durability = Durability::Crash);
  // Creates a new database file with the current schema; raises
  // kInvalidArgument when the file exists already.
  static std::shared_ptr<Database> Create(const std::filesystem::path& file);

  Lease Acquire();

  Database(std::filesystem::path file, Durability durability)
      : file_(std::move(file)), durability_(durability) {}

 private:
  void Release(std::unique_ptr<SqliteConnection> connection);

  std::unique_ptr<SqliteConnection> Connect(bool create);

  std::filesystem::path file_;
  Durability durability_;
  std::mutex mutex_;
  std::mutex writers_;  // shared by the pool's connections (Transaction)
  std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

using DatabasePtr = std::shared_ptr<Database>;

}  // namespace kiv::portal
