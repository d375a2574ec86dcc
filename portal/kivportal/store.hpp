// The storage seam: every operation reaches its database through these
// interfaces, so that the same operation code runs on each engine (SQLite,
// PostgreSQL). SQL texts use numbered parameters (?1, ?2, ...) and bound
// values only, in SQL both engines read alike. What differs stays in a few
// places: the schema's SQL for each engine (schema_text.cpp, postgres_schema.cpp),
// aggregates computed by PostgreSQL (series_aggregates.cpp), and the
// engines' own files. Every failure raises kiv::Error with the portal's
// storage error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/error.hpp"
#include "kivportal.hpp"

namespace kiv::portal {

enum class Engine { Sqlite, Postgres };

// A prepared statement. Bind by 1-based position; Step returns true while a
// row is available. Columns are 0-based. A statement handed out by Prepare
// starts with no bindings and no rows.
class Statement {
 public:
  virtual ~Statement() = default;

  virtual Statement& Bind(int index, std::int64_t value) = 0;
  virtual Statement& Bind(int index, double value) = 0;
  virtual Statement& Bind(int index, std::string_view value) = 0;
  virtual Statement& BindBlob(int index, const std::vector<std::uint8_t>& value) = 0;
  virtual Statement& BindNull(int index) = 0;
  // Binds value, or Null when there is none.
  Statement& Bind(int index, std::optional<std::int64_t> value) {
    return value ? Bind(index, *value) : BindNull(index);
  }
  // Avoids the bool conversion of a text literal.
  Statement& Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  Statement& Bind(int index, const std::string& value) {
    return Bind(index, std::string_view(value));
  }

  virtual bool Step() = 0;
  // Ends the current run (its rows and any read it keeps open); the
  // bindings stay.
  virtual void Reset() = 0;
  // Ends the current run and clears the bindings; returns *this.
  virtual Statement& Start() = 0;
  // Steps through to the end (statements without rows).
  void Run() {
    while (Step()) {
    }
  }

  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Int(int column) const = 0;
  virtual double Real(int column) const = 0;
  // The value as a double, or nullopt for Null; a store may read the column
  // once for both.
  virtual std::optional<double> RealOrNull(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Real(column);
  }
  virtual std::string Text(int column) const = 0;
  virtual std::vector<std::uint8_t> Blob(int column) const = 0;
};

// How a row read in a Locking transaction stays locked until the
// transaction ends (Connection::LockClause).
enum class RowLock {
  // Not deleted (nor its ID changed): what a row that refers to it needs.
  KeyShare,
  // Not changed at all: what a copy of it needs. Shares with other Share
  // and KeyShare holders.
  Share,
  // This transaction's to change: later changers and sharers wait.
  Update,
};

// One database connection. Not shared between threads at the same time (the
// pool in database.hpp hands each connection to one caller).
class Connection {
 public:
  // Write: changes, kept apart from concurrent writers by the engine (a
  // conflict may be refused). Locking: changes whose operation locks every
  // row its outcome depends on (LockClause) before it reads it; each
  // statement sees what was committed before it, and concurrent writers
  // wait for each other's locks instead of being refused (a deadlock still
  // is). Read: one consistent snapshot for several queries. Exclusive: a
  // write that runs alone among the Exclusive ones of every process on the
  // database (schema migrations, the shared login back-off); it may not
  // conflict. Statements: reads each of which sees the latest commits, with
  // no transaction around them (nothing sent to begin or end it): for calls
  // answered by one statement after the login, or whose statements need not
  // agree on one moment; a connection lost under one runs the call again
  // (RetryOnConflict), as a Read does.
  enum class TransactionKind { Write, Locking, Read, Exclusive, Statements };

  virtual ~Connection() = default;
  virtual Engine Kind() const = 0;

  // Runs statements without parameters (schema scripts, settings).
  virtual void Execute(std::string_view sql) = 0;
  // A prepared statement, cached per connection by its text, with no
  // bindings.
  virtual Statement& Prepare(std::string_view sql) = 0;
  // Resets every cached statement (called when the pool takes the
  // connection back).
  virtual void ResetAll() = 0;
  // The ID the last INSERT gave its new row.
  virtual std::int64_t LastInsertId() = 0;
  // The rows the last INSERT, UPDATE or DELETE changed.
  virtual int Changes() const = 0;
  // Gives back the memory the connection caches and can do without (after
  // a large read, so that idle connections of the pool stay small).
  virtual void ReleaseMemory() {}
  // False once the connection to a server is lost for good, also when the
  // server ended it while it sat idle in the pool (checked before it is lent).
  virtual bool Usable() const { return true; }

  // What a SELECT ends with to lock the rows it reads (RowLock) until the
  // transaction ends; empty for an engine whose write transactions run one
  // at a time (SQLite), where there is nothing to lock against.
  virtual std::string_view LockClause(RowLock /*lock*/) const { return {}; }

  // Transactions (use the Transaction guard). A write transaction keeps the
  // changes of concurrent writers apart: where the engine may refuse it at
  // a conflict (a Write's serialization failure, a deadlock of either
  // kind), the refusal raises TransactionConflict and the caller runs the
  // whole operation again (RetryOnConflict).
  virtual void Begin(TransactionKind kind) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
};

// Begin on construction; Rollback in the destructor unless Commit was
// called, so a raised error leaves nothing half-written.
class Transaction {
 public:
  using Kind = Connection::TransactionKind;
  explicit Transaction(Connection& connection, Kind kind = Kind::Write) : connection_(connection) {
    connection_.Begin(kind);
  }
  ~Transaction() {
    if (!done_) connection_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    connection_.Commit();
    done_ = true;
  }

 private:
  Connection& connection_;
  bool done_ = false;
};

inline constexpr int kConflictAttempts = 20;
// Sleeps a random time that grows with attempt (at most about 50 ms).
void PauseAfterConflict(int attempt);

// A write transaction the engine refused because a concurrent one changed
// what it read (a serialization failure or a deadlock), or a transaction
// whose server connection was lost before its commit was sent: nothing of
// it was kept, and the whole operation may run again. A storage error
// (kStorage).
class TransactionConflict : public Error {
 public:
  explicit TransactionConflict(std::string description);
};

// Runs work (an operation with its own write transaction, or a read) again
// while the engine refuses it for a conflict or its connection was lost
// before its commit, a few times with a short random pause; the last
// refusal raises. A last resort: Locking transactions wait rather
// than conflict, and SQLite never refuses (its writers take turns).
template <typename Work>
auto RetryOnConflict(Work&& work) {
  for (int attempt = 1;; ++attempt) {
    try {
      return work();
    } catch (const TransactionConflict&) {
      if (attempt >= kConflictAttempts) throw;
      PauseAfterConflict(attempt);
    }
  }
}

}  // namespace kiv::portal
