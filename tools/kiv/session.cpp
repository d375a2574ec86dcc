/*
 * Ties a command to one portal for the life of a Session. The constructor chooses between a remote
 * server and an embedded portal and sets up the connection's transports, without logging in. Open
 * then settles database, user and password in that order and logs in; Servers can be called
 * without it. The embedded_ flag decides later which name is shown, which machine is asked and
 * whether the destructor has a class to unregister.
 */
#include "session.hpp"

#include <fmt/format.h>

#include "address.hpp"
#include "kiv/transport.hpp"
#include "kivportal.hpp"
#include "password.hpp"
#include "transport/host_port.hpp"

namespace kiv::cli {
namespace {

constexpr const char* kPortalClass = "KivPortal.KivData";
// The embedded portal serves every machine name the tool passes: it is the
// only portal the process knows.
constexpr const char* kEmbeddedMachine = "embedded";

bool HasComma(const std::string& text) {
  return text.find(',') != std::string::npos;
}

}  // namespace

// A server wins over a data folder when both are set. The settings are kept by reference, so they
// must outlive the session.
Session::Session(const Settings& settings) : settings_(settings) {
  if (!settings.server.empty()) {
    server_ = ServerAddress(settings.server);
    if (!settings.caFile.empty() && !transport::IsHttpsAddress(server_)) {
      throw Failure("--ca-file is for an https:// server only", kExitUsage);
    }
    connection_->SetTransports(Transports::WithTls({settings.caFile}));
    connection_->UseHTTP(true);
    return;
  }
  if (settings.dataFolder.empty()) {
    throw Failure(
        fmt::format("no portal: give --data DIR (or set KIV_DATA) or --server {}", kServerForms),
        kExitUsage);
  }
  auto service = portal::Open(portal::PortalOptions{settings.dataFolder, portal::CurrentOsUser()});
  // Each creation of the class returns the same service, which the lambda's shared copy keeps
  // alive until the class is unregistered.
  ObjectBroker::RegisterLocalClass(kPortalClass, [service] { return service; });
  embedded_ = true;
  connection_->SetTransports(ToThisPortal());
  connection_->UseHTTP(false);
}

Transports Session::ToThisPortal() const {
  const TlsSettings tls{settings_.caFile};
  auto transports = Transports::WithTls(tls);
  // Server and TLS settings are captured by value, so the transports stay usable after the session
  // is gone. The machine name is ignored.
  transports.createDistributed = [server = server_, tls](std::string_view progId,
                                                         std::string_view) {
    return ObjectBroker::CreateObject(progId, server, tls);
  };
  return transports;
}

// The connection is closed and released before the class is unregistered, because it reaches the
// embedded portal through that class.
Session::~Session() {
  if (connection_->State() != kivStateDisconnected) connection_->CloseConnection();
  connection_.reset();
  if (embedded_) ObjectBroker::UnregisterLocalClass(kPortalClass);
}

std::string Session::PortalName() const {
  return embedded_ ? settings_.dataFolder : server_;
}

std::vector<std::string> Session::Servers() {
  return connection_->GetRegisteredServers(embedded_ ? kEmbeddedMachine : server_,
                                           settings_.timeout);
}

// A configured name is taken without asking the portal. Otherwise a sole database is chosen, and
// with two, say A and B, the user must pick one.
std::string Session::Database() {
  if (!settings_.database.empty()) return settings_.database;
  const auto names = Servers();
  if (names.size() == 1) return names.front();
  if (names.empty()) throw Failure(fmt::format("the portal {} has no database", PortalName()));
  throw Failure(fmt::format("the portal has several databases; choose one with --database: {}",
                            fmt::join(names, ", ")),
                kExitUsage);
}

KivConnection& Session::Open() {
  const auto database = Database();
  std::string user = settings_.user;
  // A user name that was given takes precedence over the operating system's, even with integrated
  // security.
  if (user.empty() && settings_.integrated) user = portal::CurrentOsUser();
  if (user.empty()) throw Failure("no login: give --user NAME or set KIV_USER", kExitUsage);
  if (HasComma(database) || HasComma(user)) {
    throw Failure("a database or user name cannot contain a comma", kExitUsage);
  }
  connection_->KivServer(database);
  connection_->UserID(user);
  connection_->IntegratedSecurity(settings_.integrated);
  // With integrated security ReadPassword is not called at all.
  connection_->Password(
      settings_.integrated ? "" : ReadPassword(settings_.passwordFile, user, database));
  const bool opened = connection_->OpenConnection("", server_, settings_.timeout);
  // Cleared before the result is tested, so the connection does not keep the password after a
  // refusal either.
  connection_->Password("");
  if (!opened) {
    throw Failure(fmt::format("login refused: user '{}' on database '{}' (wrong user or password)",
                              user, database),
                  kExitLoginRefused);
  }
  return *connection_;
}

}  // namespace kiv::cli
