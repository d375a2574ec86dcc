// How a feed learns that another connection committed to its database
// without reading the change log each time: PRAGMA data_version on SQLite,
// LISTEN on PostgreSQL (the change log's trigger notifies at commit).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "store.hpp"

namespace kiv::portal {

class ChangeSignal {
 public:
  virtual ~ChangeSignal() = default;
  // Waits up to wait for a commit of another connection; true when there
  // was one (or may have been) since the last call.
  virtual bool Wait(std::chrono::milliseconds wait) = 0;
  // Whether waiting ends by itself when a commit arrives; else the caller
  // paces the calls.
  virtual bool Blocks() const = 0;
};

// SQLite: the data_version of the feed's own connection, which moves on with
// every commit of any other connection to the file.
std::unique_ptr<ChangeSignal> SqliteChangeSignal(Connection& connection);
// PostgreSQL: a connection of its own that listens on the change channel.
std::unique_ptr<ChangeSignal> PostgresChangeSignal(const std::string& uri);

}  // namespace kiv::portal
