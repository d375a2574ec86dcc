// A thin layer over SQLite: one connection, prepared statements with bound
// parameters only, and a transaction guard. Every failure raises kiv::Error
// with the portal's storage error number; the text names the failing step and
// SQLite's message, never a bound value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::portal {

class Statement;

// What a committed transaction survives. Both keep the database consistent
// (all of a transaction or nothing) through a process crash and a power
// loss; they differ in whether the last commits may be lost.
enum class Durability {
  // WAL with synchronous=NORMAL: a process crash loses nothing committed; a
  // power loss or system crash may roll back the commits since the last
  // checkpoint.
  Crash,
  // WAL with synchronous=FULL: the log is synced at every commit, so a
  // commit also survives a power loss; each commit costs an fsync.
  PowerLoss,
};

// One database connection, opened in serialized mode with WAL, foreign keys
// and a busy time-out. Not shared between threads at the same time (the pool
// in database.hpp hands each connection to one caller).
class SqliteConnection {
 public:
  // Opens an existing file (create = false) or creates it. Raises on failure.
  SqliteConnection(const std::filesystem::path& file, bool create,
                   Durability durability = Durability::Crash);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs statements without parameters (schema scripts, pragmas).
  void Execute(std::string_view sql);
  // A prepared statement, cached per connection by its text.
  Statement& Prepare(std::string_view sql);
  // Resets every cached statement, ending the implicit read transaction a
  // statement left mid-way keeps open (called when the pool takes it back).
  void ResetAll();
  std::int64_t LastInsertId() const;
  int Changes() const;
  sqlite3* Handle() const { return db_; }
  // Write transactions on connections that share this lock take turns in
  // the process instead of meeting SQLite's busy handler, which sleeps in
  // growing steps of up to 100 ms. The lock must outlive the connection.
  void ShareWriteLock(std::mutex* writers) { writers_ = writers; }
  std::mutex* WriteLock() const { return writers_; }

 private:
  sqlite3* db_ = nullptr;
  std::mutex* writers_ = nullptr;
  std::vector<std::pair<std::string, Statement*>> cache_;
};

// A prepared statement. Bind by 1-based position; Step returns true while a
// row is available. Reset happens on the next Bind round (Start).
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Resets the statement and clears its bindings; returns *this for chaining.
  Statement& Start();
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view value);
  Statement& BindBlob(int index, const std::vector<std::uint8_t>& value);
  Statement& BindNull(int index);
  // Binds value, or Null when there is none.
  Statement& Bind(int index, std::optional<std::int64_t> value);

  bool Step();
  void Reset();
  // Steps through to the end (statements without rows).
  void Run();

  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int ColumnType(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE (a write, after taking the connection's write lock if it
// shares one) or BEGIN DEFERRED (a read: one consistent snapshot for several
// queries) on construction; ROLLBACK in the destructor unless Commit was
// called, so a raised error leaves nothing half-written.
class Transaction {
 public:
  enum class Kind { Write, Read };
  explicit Transaction(SqliteConnection& connection, Kind kind = Kind::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  std::unique_lock<std::mutex> writing_;
  SqliteConnection& connection_;
  bool done_ = false;
};

// Raises the storage error for a failed SQLite call on db.
[[noreturn]] void RaiseSqlite(sqlite3* db, std::string_view step);

}  // namespace kiv::portal
