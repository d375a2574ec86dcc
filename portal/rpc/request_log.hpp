// What the RPC server tells an access log about each call it served: one
// record per request, and per call of a batch. It never holds a password or
// a connection string: only the database and user fields of a well-formed
// connection string.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv::portal {

struct RequestRecord {
  std::chrono::system_clock::time_point time;  // when the call began
  std::string clientAddress;
  // From the call's connection string when it has all four fields; empty
  // otherwise (no such argument, or a malformed request).
  std::string database;
  std::string user;
  // As the request named it (maybe no operation); empty when it named none.
  std::string method;
  std::chrono::nanoseconds duration{};
  // The rows of the tables answered: the result's, and GetItem's outputs.
  std::optional<std::int64_t> rows;
  // The number of the error answered; none when the call succeeded.
  std::optional<std::int32_t> error;
};

// Called on the server's threads, several at once.
using RequestLog = std::function<void(const RequestRecord&)>;

}  // namespace kiv::portal
