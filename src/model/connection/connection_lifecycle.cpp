// Opening, testing, loading, refreshing and closing a connection, and the
// list of servers a portal machine offers.
#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/security.hpp"
#include "model/elements/item_access.hpp"
#include "model/icons/icon_access.hpp"
#include "model/security/login_access.hpp"
#include "transport/host_port.hpp"

namespace kiv {

using detail::ErrorInfo;

namespace {

// The description with spaces trimmed and every line feed replaced by ", ".
std::string OneLine(const std::string& description) {
  std::string out;
  for (char ch : Trim(description)) {
    if (ch == '\n') {
      out += ", ";
    } else {
      out += ch;
    }
  }
  return out;
}

// "http://" and the machine name; a name that already is an https://
// address is used as it is.
std::string HttpAddress(const std::string& machine) {
  if (transport::IsHttpsAddress(machine)) return machine;
  return "http://" + machine;
}

}  // namespace

std::shared_ptr<KivConnection> KivConnection::Create() {
  return std::make_shared<KivConnection>(Token{});
}

KivConnection::KivConnection(Token) {}
KivConnection::~KivConnection() {
  StopSubscriptions();
}

PortalService& KivConnection::RequireServerObject() const {
  if (!service_) RaisePlatformError(ErrorNumber::kObjectNotSet);
  return *service_;
}

std::shared_ptr<KivItem> KivConnection::RootItem() const {
  if (!items_) RaisePlatformError(ErrorNumber::kObjectNotSet);
  return items_->RootItem();
}

void KivConnection::ReleaseCollections() {
  items_.reset();
  icons_.reset();
  logins_.reset();
}

bool KivConnection::OpenConnection(const std::string& ConnectionString,
                                   const std::string& SERVERNAME, std::int32_t InternetTimeOut) {
  // Opening an open connection closes it first, with its events, so nothing of
  // the old session survives into the new one.
  if (state_ == kivStateConnected) CloseConnection();
  state_ = kivStateConnecting;
  bool distributed = false;
  bool opened = false;
  try {
    opened = OpenGuarded(ConnectionString, SERVERNAME, InternetTimeOut, distributed);
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    state_ = kivStateError;
    if (distributed) {
      inner = detail::WithProgIdFor463(std::move(inner));
      inner.source += detail::kDistributedSuffix;
    }
    RaiseReported(inner);
  }
  if (state_ != kivStateConnecting) RaiseStateChanged(state_);
  return opened;
}

bool KivConnection::OpenGuarded(const std::string& connectionString, const std::string& serverName,
                                std::int32_t timeout, bool& distributed) {
  std::string credentials;
  if (connectionString.empty()) {
    credentials = BuildConnectionString();
  } else {
    credentials = ParseConnectionString(connectionString);
    if (credentials.empty()) {
      detail::Raise({kivErrBadConnectionStr, std::string(detail::kSourceConnection),
                     "Malformed connection string"});
    }
  }
  if (!serverName.empty()) serverName_ = serverName;
  state_ = kivStateConnecting;
  RaiseStateChanged(kivStateConnecting);

  // Set before the service is made, so a failure to make it is reported as
  // the distributed transport's (its source suffix, and the ProgID for 463).
  distributed = !useHttp_;
  service_ = CreateService(serverName_, timeout, remoting_);
  if (!service_) return false;

  if (!CBool(service_->TestConnection(credentials))) {
    state_ = kivStateDisconnected;
    return false;
  }
  LoadData();
  state_ = kivStateConnected;
  return true;
}

PortalServicePtr KivConnection::CreateService(const std::string& machine, std::int32_t timeout,
                                              std::shared_ptr<RemotingObject>& remoting) const {
  if (!useHttp_) {
    // The distributed path needs no remoting object; none is kept from an earlier
    // HTTP session.
    remoting.reset();
    return transports_.createDistributed(detail::kProgIdPortal, machine);
  }
  remoting = transports_.newRemoting();
  if (!remoting) RaisePlatformError(ErrorNumber::kObjectNotSet);
  remoting->Timeout(timeout);
  return remoting->CreateObject(detail::kProgIdPortal, HttpAddress(machine));
}

PortalServicePtr KivConnection::CreateSubscriptionService() const {
  if (!service_) RaisePlatformError(ErrorNumber::kObjectNotSet);
  if (remoting_) return remoting_->CreateObject(detail::kProgIdPortal, HttpAddress(serverName_));
  return transports_.createDistributed(detail::kProgIdPortal, serverName_);
}

bool KivConnection::LoadData() {
  try {
    // One exchange first proves the service answers before anything is
    // replaced; its table is not used.
    std::int32_t top = -1;
    RequireServerObject().Elements(connectionString_, kivTypeItem, top);
    auto self = shared_from_this();
    items_ = detail::ItemAccess::CreateEmpty();
    detail::ItemAccess::SetConnection(*items_, self);
    icons_ = detail::IconAccess::NewIcons();
    detail::IconAccess::SetConnection(*icons_, self);
    logins_ = detail::LoginAccess::NewLogins();
    detail::LoginAccess::SetConnection(*logins_, self);
    icons_->Load();
    logins_->Refresh();
    // Loads the top level of the tree.
    items_->RootItem();
    return true;
  } catch (...) {
    // Nothing half-loaded stays behind.
    auto inner = detail::CaptureInnerError();
    ReleaseCollections();
    inner.description = OneLine(inner.description);
    detail::Raise(inner);
  }
}

bool KivConnection::Refresh() {
  try {
    const bool loaded = LoadData();
    if (loaded) RaiseDataRefreshed();
    return loaded;
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    ReleaseCollections();
    if (!service_) inner = detail::WithoutConnection("Cannot connect to server");
    if (state_ == kivStateDisconnected) inner.description = "No connection to server";
    detail::Raise(detail::Compose(kivErrUnableToRefresh, detail::kSourceConnection,
                                  "Could not refresh data", inner));
  }
}

bool KivConnection::CloseConnection() {
  state_ = kivStateDisconnecting;
  RaiseStateChanged(kivStateDisconnecting);
  StopSubscriptions();
  ReleaseCollections();
  service_.reset();
  remoting_.reset();
  state_ = kivStateDisconnected;
  RaiseStateChanged(kivStateDisconnected);
  return true;
}

std::vector<std::string> KivConnection::GetRegisteredServers(const std::string& SERVERNAME,
                                                             std::int32_t InternetTimeOut) {
  std::vector<std::string> names;
  const std::string machine = SERVERNAME.empty() ? serverName_ : SERVERNAME;
  if (machine.empty()) return names;
  const bool distributed = !useHttp_;
  try {
    std::shared_ptr<RemotingObject> remoting;
    const PortalServicePtr service = CreateService(machine, InternetTimeOut, remoting);
    if (service) {
      const Variant answer = service->RegisteredServers();
      if (!answer.IsEmpty()) {
        const auto* list = answer.Get<VariantArray>();
        if (!list) RaisePlatformError(ErrorNumber::kTypeMismatch);
        names.reserve(list->size());
        for (const auto& name : *list) names.push_back(TextOf(name));
      }
    }
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    state_ = kivStateError;
    if (inner.number != 0) {
      if (distributed) inner = detail::WithProgIdFor463(std::move(inner));
      auto error = detail::Compose(inner.number, detail::kSourceConnection,
                                   "Get registered servers failed", inner);
      if (distributed) error.source += detail::kDistributedSuffix;
      RaiseReported(error);
    }
    names.clear();
  }
  return names;
}

}  // namespace kiv
