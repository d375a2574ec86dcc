// The portal a command talks to: the embedded one (an in-process portal on a
// data folder, registered in the local class registry and reached over the
// distributed transport) or a remote one over HTTP.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli.hpp"
#include "kiv/connection.hpp"

namespace kiv::cli {

class Session {
 public:
  // Prepares the transport; raises Failure when neither a data folder nor a
  // server is given, and the portal's error for a data folder that does not
  // exist.
  explicit Session(const Settings& settings);
  // Closes the connection and unregisters the embedded portal.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The databases the portal lists (no login needed).
  std::vector<std::string> Servers();
  // Opens the connection with the login of the settings. A refused login is
  // a Failure with kExitLoginRefused; other failures raise the library's
  // error.
  KivConnection& Open();
  // Transports that send every distributed creation to this session's
  // portal, whatever machine is named (the embedded portal, or the remote
  // one's daemon).
  Transports ToThisPortal() const;
  // What the output names the portal by: the server or the data folder.
  std::string PortalName() const;

 private:
  std::string Database();

  const Settings& settings_;
  // The remote portal's address as the connection takes it (empty for the
  // embedded portal).
  std::string server_;
  KivConnectionPtr connection_ = KivConnection::Create();
  bool embedded_ = false;
};

}  // namespace kiv::cli
