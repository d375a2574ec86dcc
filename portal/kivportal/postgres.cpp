#include "postgres.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pqxx/pqxx>
#include <utility>

#include "portal_errors.hpp"
#include "postgres_uri.hpp"

namespace kiv::portal {
namespace {

// The first line of a server message: the primary text, without DETAIL
// lines (which can quote values).
std::string PrimaryMessage(const std::exception& error) {
  std::string text = error.what();
  auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (text.rfind("ERROR:  ", 0) == 0) text.erase(0, 8);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// What libpq and libpqxx say when the session itself went away (the server
// ended it while it was being set up, or the socket closed): no part of the
// URI is quoted in these. A URI that is not valid gets libpq's own words
// ("invalid URI query parameter", "invalid integer value", ...).
bool SessionLost(std::string_view text) {
  return StartsWithNoCase(text, "connection to server") || StartsWithNoCase(text, "could not") ||
         StartsWithNoCase(text, "server closed the connection") ||
         StartsWithNoCase(text, "lost connection") || StartsWithNoCase(text, "no connection to") ||
         StartsWithNoCase(text, "connection to database failed");
}

// Whether a failed connection attempt found no server to take the session:
// none listening or answering, a host name that does not resolve, one
// starting up, shutting down or full, or only standbys; or
// the session was ended while it was being set up. A server that
// refused the login or the database is not unavailable but misconfigured.
bool Unavailable(const std::string& message) {
  if (!SessionLost(message)) return false;
  return message.find("FATAL:") == std::string::npos ||
         message.find("the database system is") != std::string::npos ||
         message.find("too many clients") != std::string::npos ||
         message.find("terminating connection") != std::string::npos;
}

// Whether a failure means the session is gone or can no longer write: the
// connection broke, the server ends the session (shutdown, a terminated
// backend), or the server became a standby (read-only transactions only).
bool EndsSession(const pqxx::failure& error) {
  if (dynamic_cast<const pqxx::broken_connection*>(&error)) return true;
  const auto* sql = dynamic_cast<const pqxx::sql_error*>(&error);
  if (!sql) return false;
  const auto& state = sql->sqlstate();
  return state == "25006" || state.rfind("57P", 0) == 0 || state.rfind("08", 0) == 0;
}

// Why a connection failed. A server's or the network's answer names the
// host and user at most; a complaint about the URI itself can quote any part
// of it, a password included, so it is not repeated.
// Of several hosts, each one's answer is given, one per line of libpq's
// message: these are joined with "; " (hint lines are left out).
std::string ConnectMessage(const std::exception& error) {
  auto text = PrimaryMessage(error);
  if (SessionLost(text) || text.rfind("FATAL", 0) == 0) {
    std::string_view rest = error.what();
    auto first = rest.find('\n');
    rest.remove_prefix(first == std::string_view::npos ? rest.size() : first + 1);
    while (!rest.empty()) {
      auto end = std::min(rest.find('\n'), rest.size());
      auto line = rest.substr(0, end);
      if (line.rfind("connection to server", 0) == 0) text.append("; ").append(line);
      rest.remove_prefix(std::min(rest.size(), end + 1));
    }
    return text;
  }
  return "the connection URI is not valid (see the stores configuration)";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A float8 or numeric in the server's text form, whatever the process's
// locale.
double ReadReal(const char* text) {
  if (std::strcmp(text, "NaN") == 0) return std::nan("");
  if (std::strcmp(text, "Infinity") == 0) return HUGE_VAL;
  if (std::strcmp(text, "-Infinity") == 0) return -HUGE_VAL;
  double value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// The first key of the advisory lock of Exclusive transactions ("KIV" and 1).
constexpr std::int32_t kExclusiveLock = 0x4B495601;

}  // namespace

std::string PostgresParameters(std::string_view sql, int& parameters) {
  std::string out;
  out.reserve(sql.size());
  parameters = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      out.push_back(c);
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
      int number = 0;
      std::size_t j = i + 1;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
        number = number * 10 + (sql[j++] - '0');
      parameters = std::max(parameters, number);
      out += '$';
      out.append(sql.substr(i + 1, j - i - 1));
      i = j - 1;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

// The connect_direct policy of pqxx::connection, which also tells the libpq
// connection it holds (for COPY, which libpqxx reads as text only).
class HandleKeeping final : public pqxx::connect_direct {
 public:
  using connect_direct::connect_direct;
  handle do_startconnect(handle orig) override {
    return Keep(connect_direct::do_startconnect(orig));
  }
  handle do_completeconnect(handle orig) override {
    return Keep(connect_direct::do_completeconnect(orig));
  }
  handle do_dropconnect(handle orig) noexcept override {
    return Keep(connect_direct::do_dropconnect(orig));
  }
  handle do_disconnect(handle orig) noexcept override {
    return Keep(connect_direct::do_disconnect(orig));
  }
  handle Current() const { return current_; }

 private:
  handle Keep(handle now) noexcept {
    current_ = now;
    return now;
  }
  handle current_ = nullptr;
};

// pqxx::connection with the libpq connection at hand.
class RawConnection final : public pqxx::connection_base {
 public:
  explicit RawConnection(const std::string& uri) : connection_base(policy_), policy_(uri) {
    init();
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  PGconn* Raw() const { return policy_.Current(); }

 private:
  HandleKeeping policy_;
};

}  // namespace

struct PostgresConnection::Server {
  explicit Server(const std::string& uri) : connection(uri), session(connection) {}
  RawConnection connection;
  pqxx::nontransaction session;
};

template <typename Work>
auto PostgresConnection::Guarded(std::string_view step, Work&& work) {
  try {
    return work();
  } catch (const pqxx::transaction_rollback& error) {
    // Serialization failures and deadlocks: the whole operation may run again.
    failed_ = inTransaction_;
    throw TransactionConflict("Database conflict while " + std::string(step) + ": " +
                              PrimaryMessage(error));
  } catch (const pqxx::failure& error) {
    if (EndsSession(error) || !server_->connection.is_open()) Lost(step, PrimaryMessage(error));
    failed_ = inTransaction_;
    RaisePortal(PortalError::kStorage,
                "Database error while " + std::string(step) + ": " + PrimaryMessage(error));
  } catch (const pqxx::usage_error& error) {
    failed_ = inTransaction_;
    RaisePortal(PortalError::kStorage,
                "Database error while " + std::string(step) + ": " + PrimaryMessage(error));
  }
}

void PostgresConnection::Lost(std::string_view step, std::string_view why) {
  lost_ = true;
  for (auto& entry : cache_) entry.second->Reset();
  std::string cause = " (" + std::string(why) + ")";
  // A read-only transaction has nothing to keep: it may run again.
  if (committing_ && !reading_) {
    committing_ = false;
    RaisePortal(PortalError::kStorage,
                "portal store unavailable: the connection was lost while committing, so the "
                "change may or may not have been kept" +
                    cause);
  }
  // The open transaction stays open on this side until Rollback: its
  // statements and its commit raise the same, and nothing runs on a new
  // connection as if it were still the old transaction.
  if (inTransaction_ || committing_) {
    committing_ = false;
    throw TransactionConflict("portal store unavailable: the connection was lost while " +
                              std::string(step) + "; nothing of the transaction was kept" + cause);
  }
  RaisePortal(PortalError::kStorage, "portal store unavailable: the connection was lost while " +
                                         std::string(step) + cause);
}

void PostgresConnection::Connect() {
  server_.reset();
  try {
    server_ = std::make_unique<Server>(uri_);
  } catch (const std::exception& error) {
    auto message = ConnectMessage(error);
    RaisePortal(PortalError::kStorage, (Unavailable(message) ? "portal store unavailable: "
                                                             : "Cannot connect to the "
                                                               "database: ") +
                                           message);
  }
  lost_ = false;
  ++generation_;
  // Times are whole seconds and texts UTF-8 whatever the server's defaults.
  Execute("SET client_encoding = 'UTF8'");
  if (durability_ == Durability::PowerLoss) Execute("SET synchronous_commit = on");
}

void PostgresConnection::ReconnectIfLost() {
  if ((lost_ || !server_) && !inTransaction_) Connect();
}

PostgresConnection::PostgresConnection(const std::string& uri, Durability durability)
    : uri_(WithStoreDefaults(uri)), durability_(durability) {
  Connect();
}

PostgresConnection::~PostgresConnection() {
  cache_.clear();
  server_.reset();
}

void PostgresConnection::Execute(std::string_view sql) {
  ReconnectIfLost();
  Guarded("running a script", [&] {
    auto result = server_->session.exec(std::string(sql));
    changes_ = static_cast<int>(result.affected_rows());
  });
}

Statement& PostgresConnection::Prepare(std::string_view sql) {
  for (auto& entry : cache_) {
    if (entry.first == sql) return entry.second->Start();
  }
  int parameters = 0;
  auto text = PostgresParameters(sql, parameters);
  auto statement = std::make_unique<PostgresStatement>(*this, "kiv" + std::to_string(cache_.size()),
                                                       std::move(text), parameters);
  PrepareOnServer(*statement);
  cache_.emplace_back(std::string(sql), std::move(statement));
  return *cache_.back().second;
}

void PostgresConnection::ResetAll() {
  for (auto& entry : cache_) entry.second->Reset();
  // A connection that comes back inside a transaction (a failure between
  // statements) must not lend it to the next caller.
  if (inTransaction_) Rollback();
}

std::string_view PostgresConnection::LockClause(RowLock lock) const {
  switch (lock) {
    case RowLock::KeyShare:
      return " FOR KEY SHARE";
    case RowLock::Share:
      return " FOR SHARE";
    case RowLock::Update:
      // Not FOR UPDATE: rows that refer to this one (KeyShare) may still
      // be added meanwhile.
      return " FOR NO KEY UPDATE";
  }
  return {};
}

bool PostgresConnection::Usable() const {
  if (lost_ || !server_ || !server_->connection.is_open()) return false;
  // Between calls the server has nothing to say: when the socket has
  // something to read (or has closed), the server has ended the session (a
  // restart, a terminated backend) and libpq does not know yet. The rare
  // notice a live server sends an idle session costs a new connection.
  pollfd socket{server_->connection.sock(), POLLIN, 0};
  if (socket.fd < 0) return false;
  return poll(&socket, 1, 0) == 0;
}

std::int64_t PostgresConnection::LastInsertId() {
  auto& row = Prepare("SELECT lastval()");
  row.Step();
  auto id = row.Int(0);
  row.Reset();
  return id;
}

void PostgresConnection::Begin(TransactionKind kind) {
  ReconnectIfLost();
  // From BEGIN on, a lost connection ends a transaction that kept nothing.
  inTransaction_ = true;
  failed_ = false;
  reading_ = kind == TransactionKind::Read || kind == TransactionKind::Statements;
  autocommit_ = kind == TransactionKind::Statements;
  switch (kind) {
    case TransactionKind::Statements:
      // Each statement is its own snapshot: nothing to send.
      break;
    case TransactionKind::Write:
      Execute("BEGIN ISOLATION LEVEL SERIALIZABLE");
      break;
    case TransactionKind::Locking:
      // Each statement sees the latest commits, and a row locked by a
      // concurrent writer makes the statement wait for it, not fail.
      Execute("BEGIN ISOLATION LEVEL READ COMMITTED");
      break;
    case TransactionKind::Read:
      Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      break;
    case TransactionKind::Exclusive:
      // READ COMMITTED, so that each statement after the lock sees what the
      // previous holder committed.
      Execute("BEGIN ISOLATION LEVEL READ COMMITTED");
      // One lock per schema, so that portal databases kept as schemas of one
      // PostgreSQL database do not wait for each other.
      Execute("SELECT pg_advisory_xact_lock(" + std::to_string(kExclusiveLock) +
              ", hashtext(current_schema()))");
      break;
  }
}

void PostgresConnection::Commit() {
  if (std::exchange(autocommit_, false)) {
    inTransaction_ = false;
    failed_ = false;
    return;
  }
  if (failed_) {
    Rollback();
    RaisePortal(PortalError::kStorage, "Database error: the transaction failed and was undone");
  }
  // A session the server ended before COMMIT was sent committed nothing.
  if (lost_ || !Usable()) Lost("committing", "the server ended the session");
  // A COMMIT the server refuses (a serialization failure found at commit)
  // ends the transaction too.
  inTransaction_ = false;
  committing_ = true;
  try {
    Execute("COMMIT");
  } catch (...) {
    committing_ = false;
    throw;
  }
  committing_ = false;
}

void PostgresConnection::Rollback() noexcept {
  inTransaction_ = false;
  failed_ = false;
  for (auto& entry : cache_) entry.second->Reset();
  if (std::exchange(autocommit_, false) || lost_ || !server_) return;
  try {
    server_->session.exec("ROLLBACK");
  } catch (...) {
    // A broken connection has no transaction left to undo; the next Begin
    // connects anew.
    lost_ = true;
  }
}

void PostgresConnection::PrepareOnServer(PostgresStatement& statement) {
  ReconnectIfLost();
  Guarded("preparing a statement",
          [&] { server_->connection.prepare(statement.name_, statement.text_); });
  statement.generation_ = generation_;
}

std::unique_ptr<pqxx::result> PostgresConnection::Run(PostgresStatement& statement) {
  ReconnectIfLost();
  if (statement.generation_ != generation_) PrepareOnServer(statement);
  std::vector<const char*> pointers;
  pointers.reserve(statement.values_.size());
  for (const auto& value : statement.values_) {
    pointers.push_back(value ? value->c_str() : nullptr);
  }
  return Guarded("running a statement", [&] {
    auto result = std::make_unique<pqxx::result>(server_->session.exec_prepared(
        statement.name_, pqxx::prepare::make_dynamic_params(pointers)));
    changes_ = static_cast<int>(result->affected_rows());
    return result;
  });
}

void PostgresConnection::RaiseRaw(PGconn* raw, PGresult* result) {
  std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(raw);
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  if (result) PQclear(result);
  while (PGresult* rest = PQgetResult(raw)) PQclear(rest);
  auto primary = PrimaryMessage(std::runtime_error(message));
  if (PQstatus(raw) != CONNECTION_OK || code.rfind("57P", 0) == 0 || code.rfind("08", 0) == 0 ||
      code == "25006") {
    Lost("reading rows", primary);
  }
  failed_ = inTransaction_;
  if (code == "40001" || code == "40P01") {
    throw TransactionConflict("Database conflict while reading rows: " + primary);
  }
  RaisePortal(PortalError::kStorage, "Database error while reading rows: " + primary);
}

PGconn* PostgresConnection::RawServer() {
  ReconnectIfLost();
  PGconn* raw = server_->connection.Raw();
  if (!raw) Lost("reading rows", "no server connection");
  return raw;
}

namespace {

// Asks the server to cancel the statement running on raw; the statement
// then ends with an error that the caller reads and drops. Best effort: a
// cancel that cannot be sent leaves the statement to run to its end.
void CancelStatement(PGconn* raw) {
  PGcancel* cancel = PQgetCancel(raw);
  if (cancel == nullptr) return;
  char error[256];
  PQcancel(cancel, error, sizeof error);
  PQfreeCancel(cancel);
}

}  // namespace

void PostgresConnection::CopyOut(const std::string& sql,
                                 const std::function<void(std::string_view)>& row) {
  PGconn* raw = RawServer();
  PGresult* started = PQexec(raw, sql.c_str());
  if (PQresultStatus(started) != PGRES_COPY_OUT) RaiseRaw(raw, started);
  PQclear(started);
  std::exception_ptr stopped;
  char* buffer = nullptr;
  int size = 0;
  while ((size = PQgetCopyData(raw, &buffer, 0)) > 0) {
    if (!stopped) {
      try {
        row(std::string_view(buffer, static_cast<std::size_t>(size)));
      } catch (...) {
        // The rows are no longer wanted (a malformed row, or the call's
        // client has gone): the server is asked to stop the COPY rather
        // than send the rest, which is read and dropped until it ends.
        stopped = std::current_exception();
        CancelStatement(raw);
      }
    }
    PQfreemem(buffer);
  }
  if (stopped) {
    while (PGresult* rest = PQgetResult(raw)) PQclear(rest);
    std::rethrow_exception(stopped);
  }
  if (size == -2) RaiseRaw(raw, nullptr);
  PGresult* finished = PQgetResult(raw);
  if (PQresultStatus(finished) != PGRES_COMMAND_OK) RaiseRaw(raw, finished);
  PQclear(finished);
  while (PGresult* rest = PQgetResult(raw)) PQclear(rest);
}

void PostgresConnection::RunBinary(std::string_view sql, const std::vector<std::string>& values,
                                   const std::function<void(const PGresult*)>& use) {
  PGconn* raw = RawServer();
  std::size_t index = 0;
  while (index < binary_.size() && binary_[index].first != sql) ++index;
  if (index == binary_.size()) binary_.emplace_back(std::string(sql), 0);
  auto name = "kivbinary" + std::to_string(index);
  if (binary_[index].second != generation_) {
    int parameters = 0;
    auto text = PostgresParameters(sql, parameters);
    PGresult* prepared = PQprepare(raw, name.c_str(), text.c_str(), 0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) RaiseRaw(raw, prepared);
    PQclear(prepared);
    binary_[index].second = generation_;
  }
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const auto& value : values) pointers.push_back(value.c_str());
  PGresult* result = PQexecPrepared(raw, name.c_str(), static_cast<int>(pointers.size()),
                                    pointers.data(), nullptr, nullptr, 1);
  if (PQresultStatus(result) != PGRES_TUPLES_OK) RaiseRaw(raw, result);
  std::unique_ptr<PGresult, void (*)(PGresult*)> owned(result, PQclear);
  use(result);
}

PostgresStatement::PostgresStatement(PostgresConnection& connection, std::string name,
                                     std::string text, int parameters)
    : connection_(connection),
      name_(std::move(name)),
      text_(std::move(text)),
      values_(static_cast<std::size_t>(parameters)) {}

PostgresStatement::~PostgresStatement() = default;

Statement& PostgresStatement::Set(int index, std::optional<std::string> value) {
  if (index < 1 || index > static_cast<int>(values_.size())) {
    RaisePortal(PortalError::kStorage, "Database error while binding a value: no such parameter");
  }
  Reset();
  values_[static_cast<std::size_t>(index - 1)] = std::move(value);
  return *this;
}

Statement& PostgresStatement::Bind(int index, std::int64_t value) {
  return Set(index, std::to_string(value));
}

Statement& PostgresStatement::Bind(int index, double value) {
  if (std::isnan(value)) return Set(index, std::string("NaN"));
  if (std::isinf(value)) return Set(index, std::string(value > 0 ? "Infinity" : "-Infinity"));
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return Set(index, std::string(buffer, end));
}

Statement& PostgresStatement::Bind(int index, std::string_view value) {
  // A text parameter ends at its first NUL; PostgreSQL texts hold none.
  if (value.find('\0') != std::string_view::npos) {
    RaisePortal(PortalError::kInvalidArgument, "A text holds a NUL character");
  }
  return Set(index, std::string(value));
}

Statement& PostgresStatement::BindBlob(int index, const std::vector<std::uint8_t>& value) {
  // bytea in its hex text form.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\\x";
  text.reserve(2 + value.size() * 2);
  for (auto byte : value) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return Set(index, std::move(text));
}

Statement& PostgresStatement::BindNull(int index) {
  return Set(index, std::nullopt);
}

bool PostgresStatement::Step() {
  if (!result_) {
    result_ = connection_.Run(*this);
    next_ = 0;
  }
  if (next_ >= result_->size()) return false;
  ++next_;
  return true;
}

void PostgresStatement::Reset() {
  result_.reset();
  next_ = 0;
}

PostgresStatement& PostgresStatement::Start() {
  Reset();
  for (auto& value : values_) value.reset();
  return *this;
}

const char* PostgresStatement::Field(int column) const {
  if (!result_ || next_ == 0 || column < 0 ||
      static_cast<std::size_t>(column) >= result_->columns()) {
    RaisePortal(PortalError::kStorage, "Database error while reading a row: no such column");
  }
  auto field = (*result_)[static_cast<pqxx::result::size_type>(next_ - 1)]
                         [static_cast<pqxx::row::size_type>(column)];
  return field.is_null() ? nullptr : field.c_str();
}

bool PostgresStatement::IsNull(int column) const {
  return Field(column) == nullptr;
}

std::int64_t PostgresStatement::Int(int column) const {
  const char* text = Field(column);
  if (!text) return 0;
  std::int64_t value = 0;
  auto length = std::strlen(text);
  auto [end, error] = std::from_chars(text, text + length, value);
  if (error == std::errc() && end == text + length) return value;
  // A number in another form (a real, a numeric): its whole part.
  return static_cast<std::int64_t>(ReadReal(text));
}

double PostgresStatement::Real(int column) const {
  const char* text = Field(column);
  return text ? ReadReal(text) : 0.0;
}

std::string PostgresStatement::Text(int column) const {
  const char* text = Field(column);
  return text ? std::string(text) : std::string();
}

std::vector<std::uint8_t> PostgresStatement::Blob(int column) const {
  const char* text = Field(column);
  std::vector<std::uint8_t> bytes;
  if (!text || text[0] != '\\' || text[1] != 'x') return bytes;
  for (const char* p = text + 2; p[0] && p[1]; p += 2) {
    int high = HexDigit(p[0]), low = HexDigit(p[1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace kiv::portal
