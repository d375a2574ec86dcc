// Reads of a PostgreSQL store served by its standbys (the daemon's
// --read-from standby). A pool of its own connects with
// target_session_attrs=standby on the store's URI (its host list). A read
// goes to a standby only when it lags the primary by at most a bound and has
// replayed the last write of the client that reads (read-your-writes),
// waiting for that up to the same bound; else it goes to the primary, as
// every write, save and login back-off does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "database.hpp"

namespace kiv::portal {

class StandbyReads {
 public:
  StandbyReads(const std::string& uri, Durability durability, std::chrono::milliseconds maxLag);

  // A connection to a standby fit to serve a read of client: one that lags
  // at most the bound and has replayed client's last write; nullopt when
  // none is (no standby reachable, or too far behind), so that the read goes
  // to the primary.
  std::optional<Database::Lease> Lease(std::uint64_t client);
  // Records where the primary's log stands after a write of client has
  // committed on primary (outside a transaction).
  void Wrote(std::uint64_t client, Connection& primary) noexcept;

 private:
  // The position a read of client waits for.
  std::uint64_t Written(std::uint64_t client);

  std::shared_ptr<Database> standbys_;
  std::chrono::milliseconds maxLag_;
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::uint64_t> written_;  // client: log position
  std::uint64_t floor_ = 0;  // the latest position of the clients forgotten
  // After a failed connection, reads go to the primary until then.
  std::chrono::steady_clock::time_point retryAt_{};
};

}  // namespace kiv::portal
