// Opening a connection to a kiv-portal over HTTP, shared by the examples.
#pragma once

#include <cstdlib>

#include "kiv/connection.hpp"

namespace example {

// A connection to the portal at address ("host:port"), to its database, as
// user; none when the portal refuses the login. The password comes from the
// environment (KIV_PASSWORD), never from the command line, where other users
// of the machine could read it. Failures to reach the portal raise
// kiv::Error.
inline kiv::KivConnectionPtr Connect(const char* address, const char* database, const char* user) {
  const char* password = std::getenv("KIV_PASSWORD");
  auto connection = kiv::KivConnection::Create();
  connection->UseHTTP(true);
  connection->KivServer(database);
  connection->UserID(user);
  connection->Password(password ? password : "");
  if (!connection->OpenConnection("", address)) return nullptr;
  return connection;
}

}  // namespace example
