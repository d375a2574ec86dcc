#include "sqlite.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "portal_errors.hpp"

namespace kiv::portal {

void RaiseSqlite(sqlite3* db, std::string_view step) {
  std::string message = db ? sqlite3_errmsg(db) : "out of memory";
  RaisePortal(PortalError::kStorage, "Database error while " + std::string(step) + ": " + message);
}

namespace {

// Before SQLite's first use in the process: no memory statistics, which
// every allocation of every connection would otherwise update under one
// global mutex. Fails harmlessly (SQLITE_MISUSE) when something else in the
// process started SQLite already.
void ConfigureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file, bool create,
                                   Durability durability) {
  ConfigureSqliteOnce();
  // No mutex of the connection's own: it is used by one thread at a time
  // (the pool lends it to one caller), so SQLite's locking of it would only
  // add a lock and an unlock to every call.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (create) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    RaisePortal(PortalError::kStorage, "Cannot open database: " + message);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
  Execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  Execute(durability == Durability::PowerLoss ? "PRAGMA synchronous=FULL;"
                                              : "PRAGMA synchronous=NORMAL;");
}

SqliteConnection::~SqliteConnection() {
  cache_.clear();
  sqlite3_close(db_);
}

void SqliteConnection::Execute(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    RaiseSqlite(db_, "running a script");
  }
}

Statement& SqliteConnection::Prepare(std::string_view sql) {
  auto found = std::find_if(cache_.begin(), cache_.end(),
                            [&](const auto& entry) { return entry.first == sql; });
  if (found != cache_.end()) return found->second->Start();
  cache_.emplace_back(std::string(sql), std::make_unique<SqliteStatement>(db_, sql));
  return *cache_.back().second;
}

void SqliteConnection::ResetAll() {
  for (auto& entry : cache_) entry.second->Reset();
}

std::int64_t SqliteConnection::LastInsertId() {
  return sqlite3_last_insert_rowid(db_);
}
void SqliteConnection::ReleaseMemory() {
  sqlite3_db_release_memory(db_);
}

int SqliteConnection::Changes() const {
  return sqlite3_changes(db_);
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt_, nullptr) != SQLITE_OK) {
    RaiseSqlite(db, "preparing a statement");
  }
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::Start() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

namespace {
void Check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) RaiseSqlite(db, "binding a value");
}
}  // namespace

Statement& SqliteStatement::Bind(int index, std::int64_t value) {
  Check(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& SqliteStatement::Bind(int index, double value) {
  Check(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& SqliteStatement::Bind(int index, std::string_view value) {
  Check(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8));
  return *this;
}
Statement& SqliteStatement::BindBlob(int index, const std::vector<std::uint8_t>& value) {
  Check(db_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
  return *this;
}
Statement& SqliteStatement::BindNull(int index) {
  Check(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  RaiseSqlite(db_, "running a statement");
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::int64_t SqliteStatement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double SqliteStatement::Real(int column) const {
  return sqlite3_column_double(stmt_, column);
}
std::optional<double> SqliteStatement::RealOrNull(int column) const {
  // The column's value object, read without the connection's mutex: a
  // connection serves one caller at a time (database.hpp).
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_double(value);
}
std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}
std::vector<std::uint8_t> SqliteStatement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  if (!data) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

void SqliteConnection::Begin(TransactionKind kind) {
  autocommit_ = kind == TransactionKind::Statements;
  if (autocommit_) return;
  bool write = kind != TransactionKind::Read;
  if (write && writers_) writing_ = std::unique_lock(*writers_);
  try {
    // Prepared once per connection like every statement: a call that reads
    // a few rows begins and ends one of these each time.
    Prepare(write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED").Run();
  } catch (...) {
    if (writing_.owns_lock()) writing_.unlock();
    throw;
  }
}

void SqliteConnection::Commit() {
  if (std::exchange(autocommit_, false)) return;
  Prepare("COMMIT").Run();
  if (writing_.owns_lock()) writing_.unlock();
}

void SqliteConnection::Rollback() noexcept {
  // Statements left mid-way would keep a read transaction open.
  ResetAll();
  if (std::exchange(autocommit_, false)) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (writing_.owns_lock()) writing_.unlock();
}

}  // namespace kiv::portal
