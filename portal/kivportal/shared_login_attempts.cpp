/*
 * Counts a login attempt as failed before its password is known to be right, then takes the count
 * back on success. Begin reads the key's row, works out the back-off, and either refuses or stores
 * the attempt with its start time. Succeeded must follow a good login, or the attempt stays
 * counted as a failure.
 */
#include "shared_login_attempts.hpp"

#include <algorithm>

#include "database.hpp"

namespace kiv::portal {
namespace {

std::int64_t Milliseconds(LoginAttempts::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

SharedLoginAttempts::SharedLoginAttempts(std::function<std::shared_ptr<Database>()> database)
    : database_(std::move(database)) {}

LoginAttempts::Admission SharedLoginAttempts::Begin(const std::string& key, Clock::time_point now,
                                                    const BackOffPolicy& policy) {
  auto database = database_();
  auto connection = database->Acquire();
  // Declared after the connection, so an early return or an error rolls back before the connection
  // is given up.
  Transaction transaction(*connection, Transaction::Kind::Exclusive);
  auto nowMs = Milliseconds(now);
  auto& row = connection->Prepare("SELECT failures, last FROM login_attempts WHERE key = ?1");
  row.Bind(1, key);
  int failures = 0;
  std::int64_t last = 0;
  bool known = row.Step();
  if (known) {
    failures = static_cast<int>(row.Int(0));
    last = row.Int(1);
  }
  row.Reset();
  if (!known) {
    // Counts nobody has touched for the forget time go, as a new key comes.
    connection->Prepare("DELETE FROM login_attempts WHERE last < ?1")
        .Bind(1, nowMs - static_cast<std::int64_t>(policy.forgetAfter.count()))
        .Run();
  }
  if (known && nowMs - last > policy.forgetAfter.count()) failures = 0;
  // Attempts stamped a little later by another thread or daemon may have
  // taken the lock first: a free attempt is free whatever the order.
  auto delay = policy.DelayAfter(failures).count();
  auto atMs = nowMs;
  // With last 10000, delay 4000 and now 11000, the attempt may start at 14000. A mayWait of 3000
  // admits it; 2000 refuses it and leaves the row unchanged, so refusals don't lengthen the
  // back-off.
  if (known && delay > 0 && nowMs < last + delay) {
    atMs = last + delay;
    if (atMs - nowMs > policy.mayWait.count()) return {false, now, failures};
  }
  // A waiting attempt is stamped with its future start, so the next one queues behind it; the
  // stored time never moves backwards.
  nowMs = std::max(atMs, last);
  connection
      ->Prepare(
          "INSERT INTO login_attempts(key, failures, last) VALUES (?1, ?2, ?3)"
          " ON CONFLICT(key) DO UPDATE SET failures = excluded.failures, last = excluded.last")
      .Bind(1, key)
      .Bind(2, std::int64_t{failures + 1})
      .Bind(3, nowMs)
      .Run();
  transaction.Commit();
  // nowMs may have changed above, so the wait is measured from now itself; without a wait this
  // returns now exactly.
  return {true, now + std::chrono::milliseconds(atMs - Milliseconds(now)), failures};
}

void SharedLoginAttempts::Succeeded(const std::string& key, bool forget) {
  auto database = database_();
  auto connection = database->Acquire();
  Transaction transaction(*connection, Transaction::Kind::Exclusive);
  if (forget) {
    connection->Prepare("DELETE FROM login_attempts WHERE key = ?1").Bind(1, key).Run();
  } else {
    // Takes back one count only, keeping earlier failures and other attempts still under way.
    connection->Prepare("UPDATE login_attempts SET failures = failures - 1 WHERE key = ?1")
        .Bind(1, key)
        .Run();
    connection->Prepare("DELETE FROM login_attempts WHERE key = ?1 AND failures <= 0")
        .Bind(1, key)
        .Run();
  }
  transaction.Commit();
}

}  // namespace kiv::portal
