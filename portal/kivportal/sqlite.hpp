// The SQLite engine behind the storage seam (store.hpp): one connection,
// prepared statements with bound parameters only. Every failure raises
// kiv::Error with the portal's storage error number; the text names the
// failing step and SQLite's message, never a bound value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace kiv::portal {

// A prepared SQLite statement.
class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  using Statement::Bind;
  Statement& Bind(int index, std::int64_t value) override;
  Statement& Bind(int index, double value) override;
  Statement& Bind(int index, std::string_view value) override;
  Statement& BindBlob(int index, const std::vector<std::uint8_t>& value) override;
  Statement& BindNull(int index) override;

  bool Step() override;
  void Reset() override;
  SqliteStatement& Start() override;

  bool IsNull(int column) const override;
  std::int64_t Int(int column) const override;
  double Real(int column) const override;
  std::optional<double> RealOrNull(int column) const override;
  std::string Text(int column) const override;
  std::vector<std::uint8_t> Blob(int column) const override;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One database connection, opened without a mutex of its own (multi-thread
// mode: never used by two threads at once), with WAL, foreign keys and a
// busy time-out.
class SqliteConnection final : public Connection {
 public:
  // Opens an existing file (create = false) or creates it. Raises on failure.
  SqliteConnection(const std::filesystem::path& file, bool create,
                   Durability durability = Durability::Crash);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Engine Kind() const override { return Engine::Sqlite; }
  void Execute(std::string_view sql) override;
  Statement& Prepare(std::string_view sql) override;
  // Resets every cached statement, ending the implicit read transaction a
  // statement left mid-way keeps open.
  void ResetAll() override;
  std::int64_t LastInsertId() override;
  int Changes() const override;
  void ReleaseMemory() override;
  // BEGIN IMMEDIATE (a write or exclusive, after taking the shared write
  // lock if there is one: SQLite has one writer at a time) or BEGIN
  // DEFERRED (a read).
  void Begin(TransactionKind kind) override;
  void Commit() override;
  void Rollback() noexcept override;

  sqlite3* Handle() const { return db_; }
  // Write transactions on connections that share this lock take turns in
  // the process instead of meeting SQLite's busy handler, which sleeps in
  // growing steps of up to 100 ms. The lock must outlive the connection.
  void ShareWriteLock(std::mutex* writers) { writers_ = writers; }

 private:
  sqlite3* db_ = nullptr;
  std::mutex* writers_ = nullptr;
  std::unique_lock<std::mutex> writing_;
  bool autocommit_ = false;  // the open "transaction" is of Statements
  std::vector<std::pair<std::string, std::unique_ptr<SqliteStatement>>> cache_;
};

// Raises the storage error for a failed SQLite call on db.
[[noreturn]] void RaiseSqlite(sqlite3* db, std::string_view step);

}  // namespace kiv::portal
