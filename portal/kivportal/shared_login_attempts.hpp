// The failed-login counts in a database table (login_attempts of the
// PostgreSQL schema), so that every daemon on the database counts the same
// attempts. Each call is one Exclusive transaction: attempts from several
// daemons at once take turns, and none slips through uncounted.
#pragma once

#include <functional>
#include <memory>

#include "login_attempts.hpp"

namespace kiv::portal {

class Database;

class SharedLoginAttempts final : public LoginAttempts {
 public:
  // database opens (or returns) the database that holds the table; called
  // on the first attempt, so that a service starts without connecting.
  explicit SharedLoginAttempts(std::function<std::shared_ptr<Database>()> database);

  Admission Begin(const std::string& key, Clock::time_point now,
                  const BackOffPolicy& policy) override;
  void Succeeded(const std::string& key, bool forget) override;

 private:
  std::function<std::shared_ptr<Database>()> database_;
};

}  // namespace kiv::portal
