// The PostgreSQL engine behind the storage seam (store.hpp), through
// libpqxx: one server connection, statements prepared on the server with
// bound parameters only (the seam's ?N become $N), results read as text;
// bulk reads (RunBinary, CopyOut) use libpq directly, in the binary format.
// Write transactions are SERIALIZABLE, Locking ones READ COMMITTED with the
// row locks their operations take: a serialization failure or a deadlock
// raises TransactionConflict, and RetryOnConflict runs the operation again.
// Failures raise the portal's storage error with the server's primary
// message, never a bound value or the connection URI.
//
// A store that cannot be reached, or a connection lost under a call, raises
// the storage error "portal store unavailable: ...". A connection lost
// inside a transaction before its COMMIT was sent kept nothing of it: that
// raises TransactionConflict, so the operation runs again (RetryOnConflict),
// and the next Begin connects anew (to whichever host takes writes now),
// with the connection's statements prepared again as they are used. A
// connection lost once COMMIT was sent leaves the outcome unknown: that is
// an error saying so, never run again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace pqxx {
class result;
}  // namespace pqxx
struct pg_conn;
struct pg_result;

namespace kiv::portal {

class PostgresConnection;

class PostgresStatement final : public Statement {
 public:
  PostgresStatement(PostgresConnection& connection, std::string name, std::string text,
                    int parameters);
  ~PostgresStatement() override;

  using Statement::Bind;
  Statement& Bind(int index, std::int64_t value) override;
  Statement& Bind(int index, double value) override;
  Statement& Bind(int index, std::string_view value) override;
  Statement& BindBlob(int index, const std::vector<std::uint8_t>& value) override;
  Statement& BindNull(int index) override;

  bool Step() override;
  void Reset() override;
  PostgresStatement& Start() override;

  bool IsNull(int column) const override;
  std::int64_t Int(int column) const override;
  double Real(int column) const override;
  std::string Text(int column) const override;
  std::vector<std::uint8_t> Blob(int column) const override;

 private:
  const char* Field(int column) const;
  Statement& Set(int index, std::optional<std::string> value);

  friend class PostgresConnection;

  PostgresConnection& connection_;
  std::string name_;
  std::string text_;    // as sent to the server
  int generation_ = 0;  // the server connection it is prepared on
  std::vector<std::optional<std::string>> values_;
  std::unique_ptr<pqxx::result> result_;
  std::size_t next_ = 0;  // the row after the current one
};

class PostgresConnection final : public Connection {
 public:
  // Connects to the server the URI names (with WithStoreDefaults); raises
  // the storage error when it cannot (the text never holds the URI): "portal
  // store unavailable" when no host that takes writes answers.
  PostgresConnection(const std::string& uri, Durability durability = Durability::Crash);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Engine Kind() const override { return Engine::Postgres; }
  void Execute(std::string_view sql) override;
  Statement& Prepare(std::string_view sql) override;
  void ResetAll() override;
  std::int64_t LastInsertId() override;
  int Changes() const override { return changes_; }
  bool Usable() const override;
  std::string_view LockClause(RowLock lock) const override;
  // Write: SERIALIZABLE; Locking: READ COMMITTED; Read: REPEATABLE READ
  // READ ONLY (one snapshot); Exclusive: READ COMMITTED after taking the
  // database's advisory lock; Statements: none (each statement on its own).
  void Begin(TransactionKind kind) override;
  void Commit() override;
  void Rollback() noexcept override;

  // Runs a prepared statement, preparing it first on a new server
  // connection.
  std::unique_ptr<pqxx::result> Run(PostgresStatement& statement);

  // Runs sql, a COPY ... TO STDOUT without parameters, handing the bytes of
  // each row to row as they arrive: the rows are never all held at once,
  // nor turned into texts or library objects. Failures raise as those of a
  // statement do; a row that raises stops the read (the rest is drained).
  void CopyOut(const std::string& sql, const std::function<void(std::string_view)>& row);
  // Runs sql (the seam's ?N parameters, prepared once per server
  // connection) with values bound as texts, and hands use its whole result
  // in the binary format (freed afterwards).
  void RunBinary(std::string_view sql, const std::vector<std::string>& values,
                 const std::function<void(const pg_result*)>& use);

 private:
  // Runs work, turning libpqxx failures into the portal's errors.
  template <typename Work>
  auto Guarded(std::string_view step, Work&& work);
  // The connection is gone (or its server no longer takes writes): raises
  // the error that says what became of the open transaction.
  [[noreturn]] void Lost(std::string_view step, std::string_view why);
  // A new server connection in place of a lost one, outside a transaction.
  void ReconnectIfLost();
  void Connect();
  void PrepareOnServer(PostgresStatement& statement);
  // The libpq connection, connected anew if lost (outside a transaction).
  pg_conn* RawServer();
  // Raises what a failed libpq call on raw (and its result, freed) means.
  [[noreturn]] void RaiseRaw(pg_conn* raw, pg_result* result);

  std::string uri_;
  Durability durability_;
  struct Server;  // the libpq(xx) connection and its statement runner
  std::unique_ptr<Server> server_;
  std::vector<std::pair<std::string, std::unique_ptr<PostgresStatement>>> cache_;
  // The texts RunBinary prepared, with the server connection they were
  // prepared on (generation_).
  std::vector<std::pair<std::string, int>> binary_;
  int changes_ = 0;
  bool inTransaction_ = false;
  bool failed_ = false;  // a statement of the open transaction failed
  bool lost_ = false;    // the server connection is gone
  bool committing_ = false;
  bool reading_ = false;     // the open transaction is a Read or of Statements
  bool autocommit_ = false;  // of Statements: no BEGIN was sent
  int generation_ = 0;       // counts the server connections made
};

// The seam's ?N parameters as PostgreSQL's $N (outside quoted texts and
// names); the number of parameters in parameters.
std::string PostgresParameters(std::string_view sql, int& parameters);

}  // namespace kiv::portal
