/*
 * Waits for commits in two ways behind one interface. On SQLite it sleeps and then compares a
 * version number with the last one seen; on PostgreSQL it blocks on a listening connection until a
 * notification or the timeout. Neither tells what changed, so the caller reads the change log
 * after a true.
 */
#include "change_signal.hpp"

#include <pqxx/pqxx>
#include <thread>

#include "change_log.hpp"
#include "portal_errors.hpp"
#include "postgres_uri.hpp"

namespace kiv::portal {
namespace {

class SqliteSignal final : public ChangeSignal {
 public:
  // The version at construction is the baseline, so earlier commits are not reported.
  explicit SqliteSignal(Connection& connection) : connection_(connection), version_(Version()) {}

  bool Wait(std::chrono::milliseconds wait) override {
    // Sleeps the full time even if a commit comes at once. Several commits since the last call
    // give a single true.
    std::this_thread::sleep_for(wait);
    auto version = Version();
    if (version == version_) return false;
    version_ = version;
    return true;
  }
  bool Blocks() const override { return false; }

 private:
  std::int64_t Version() {
    auto& pragma = connection_.Prepare("PRAGMA data_version");
    std::int64_t version = pragma.Step() ? pragma.Int(0) : 0;
    pragma.Reset();
    return version;
  }

  Connection& connection_;
  std::int64_t version_;
};

class PostgresSignal final : public ChangeSignal {
 public:
  explicit PostgresSignal(const std::string& uri)
      : connection_(WithStoreDefaults(uri)), receiver_(connection_, *this) {}

  bool Wait(std::chrono::milliseconds wait) override {
    // await_notification runs the receiver on this thread, which sets the flag again before the
    // return below.
    notified_ = false;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    // Seconds and the remaining microseconds go separately: 1500 ms becomes 1 and 500000.
    connection_.await_notification(static_cast<long>(micros / 1'000'000),
                                   static_cast<long>(micros % 1'000'000));
    if (!connection_.is_open()) {
      RaisePortal(PortalError::kStorage, "The change notifications' connection was lost");
    }
    return notified_;
  }
  bool Blocks() const override { return true; }

 private:
  struct Receiver final : pqxx::notification_receiver {
    Receiver(pqxx::connection_base& connection, PostgresSignal& owner)
        : pqxx::notification_receiver(connection, std::string(kChangeChannel)), owner(owner) {}
    void operator()(const std::string&, int) override { owner.notified_ = true; }
    PostgresSignal& owner;
  };

  pqxx::connection connection_;
  bool notified_ = false;
  // Declared after connection_, so that it registers on an open connection and is destroyed before
  // it.
  Receiver receiver_;
};

}  // namespace

std::unique_ptr<ChangeSignal> SqliteChangeSignal(Connection& connection) {
  return std::make_unique<SqliteSignal>(connection);
}

std::unique_ptr<ChangeSignal> PostgresChangeSignal(const std::string& uri) {
  return std::make_unique<PostgresSignal>(uri);
}

}  // namespace kiv::portal
