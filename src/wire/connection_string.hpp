// The connection string of every portal operation, "server,user,flag,
// password", split into its fields. Both the service (to check the login)
// and the RPC server (to name the caller in its request log) read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::wire {

struct ConnectionFields {
  std::string server;
  std::string user;
  bool integrated = false;
  std::string password;
};

// Four fields split at the first three commas; the password keeps any
// further commas. nullopt when there are fewer than three commas.
std::optional<ConnectionFields> ParseConnectionString(std::string_view text);

}  // namespace kiv::wire
