// KivConnection: the root object. It holds the login settings and the
// connection string, reaches the portal data service over one of two
// transports, owns the loaded Items, Icons and Logins, reports its state and
// the changes made through it by events, and writes single values.
//
// Ownership. The connection owns Items, Icons and Logins (opening and Refresh
// replace them, closing releases them), the service object and the HTTP
// remoting object. Element objects keep only a weak link back. Create the
// connection with Create(): elements need a shared_ptr to link to it.
//
// Events. Handlers are std::function members of Handlers(); an unset handler
// is skipped. They run synchronously inside the raising operation, in the
// order the operation raises them, and the operation goes on after they
// return. A handler that throws is a failure of the operation at the point
// where the event is raised, handled as the operation handles any failure
// there: taken as the inner error where the operation turns failures into
// its own error (OpenConnection's StateChanged(Connecting), DataWrite's
// DataRequestBegin and successful DataRequestComplete, Refresh's
// DataRefreshed), ignored where it ignores failures (ItemDeleted of
// KivItems::Delete), and otherwise passed to the caller unchanged (the Error
// event, CloseConnection's events, OpenConnection's final StateChanged).
//
// Errors are kiv::Error; each member states the number, source and
// description it raises.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/enums.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/portal_service.hpp"
#include "kiv/transport.hpp"
#include "kiv/variant.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/), and what
// tests set up with them (tests/support).
class ConnectionAccess;
class ConnectionTestAccess;
struct ErrorInfo;
}  // namespace detail

class KivItems;
class KivItem;
class KivIcons;
class KivLogins;
class KivAttribute;
class KivDataRequests;
class KivSubscription;

class KIV_API KivConnection : public Object, public std::enable_shared_from_this<KivConnection> {
  struct Token {
    explicit Token() = default;
  };

 public:
  struct Events {
    std::function<void(std::int32_t AttribID, std::int32_t ParentItemID)> AttributeAdded;
    std::function<void(std::int32_t AttribID, std::int32_t ParentItemID)> AttributeDeleted;
    std::function<void(std::int32_t AttribID, std::int32_t ParentItemID)> AttributeUpdated;
    std::function<void()> DataRefreshed;
    std::function<void(std::int32_t ErrorNumber, const std::string& ErrorDescription,
                       const std::string& ErrorSource)>
        Error;
    std::function<void(std::int32_t ItemID)> ItemAdded;
    std::function<void(std::int32_t ItemID)> ItemDeleted;
    std::function<void(std::int32_t ItemID)> ItemUpdated;
    std::function<void(kivState State)> StateChanged;
    std::function<void()> DataRequestBegin;
    std::function<void(std::int32_t Number, const std::string& Description,
                       const std::string& Source)>
        DataRequestComplete;
  };

  static std::shared_ptr<KivConnection> Create();
  explicit KivConnection(Token);
  // Releases Items, Icons, Logins and the service objects without events.
  ~KivConnection() override;
  KivConnection(const KivConnection&) = delete;
  KivConnection& operator=(const KivConnection&) = delete;

  Events& Handlers() { return events_; }

  // Replaces the transports used by later opens (tests, embedding
  // applications); the default ones are the real HTTP remoting object and
  // the object broker.
  void SetTransports(Transports transports) { transports_ = std::move(transports); }

  // --- settings ------------------------------------------------------------
  // Server, user, "1"/"0", password, separated by commas. The let stores the
  // text unchanged; it is parsed when the connection is opened.
  const std::string& ConnectionString() const { return connectionString_; }
  void ConnectionString(std::string value) { connectionString_ = std::move(value); }
  const std::string& KivServer() const { return kivServer_; }
  void KivServer(std::string value);
  bool IntegratedSecurity() const { return integratedSecurity_; }
  void IntegratedSecurity(bool value);
  bool LoadElementInfoOnInstance() const { return loadElementInfoOnInstance_; }
  void LoadElementInfoOnInstance(bool value) { loadElementInfoOnInstance_ = value; }
  // Write-only.
  void Password(std::string value);
  bool UseHTTP() const { return useHttp_; }
  // Ignored unless the state is kivStateDisconnected.
  void UseHTTP(bool value);
  // Network name of the server machine ("host" or "host:port"), or
  // "https://host[:port]" to reach it over HTTPS (checked as the transports'
  // TlsSettings say, see Transports::WithTls).
  std::string SERVERNAME() const { return serverName_; }
  void SERVERNAME(std::string value) { serverName_ = std::move(value); }
  kivState State() const { return state_; }
  // Milliseconds of the HTTP remoting object; -1 (and the let ignored) while
  // the connection holds none.
  std::int32_t Timeout() const;
  void Timeout(std::int32_t value);
  const std::string& UserID() const { return userId_; }
  void UserID(std::string value);

  // --- owned objects -------------------------------------------------------
  // Unset before the first successful load and after closing.
  std::shared_ptr<KivIcons> Icons() const { return icons_; }
  std::shared_ptr<KivItems> Items() const { return items_; }
  std::shared_ptr<KivLogins> Logins() const { return logins_; }
  // Items' root item; error 91 when Items is unset.
  std::shared_ptr<KivItem> RootItem() const;

  // --- lifecycle -----------------------------------------------------------
  // Releases everything; true, or false (state kivStateDisconnecting) when
  // releasing fails. Events: StateChanged(Disconnecting), (Disconnected).
  bool CloseConnection();
  // Runs the requests of the collection in one service exchange and hands
  // the results out (kiv/requests.hpp): true when results were handed out;
  // false without a service call for an empty pointer.
  // Only a failing exchange is reported: kivErrDataRequestFailed "Data
  // request failed" from "KivClient.KivConnection", composed with the inner
  // error ("Cannot connect to server" when no service object is held).
  // Events: DataRequestBegin, DataRequestComplete, and Error before a raise.
  // A throwing handler of DataRequestBegin or of the successful
  // DataRequestComplete is ignored; on the failure path handlers' errors
  // pass to the caller.
  bool DataRequest(const std::shared_ptr<KivDataRequests>& DataRequests);
  // Writes one value of a single-value attribute the user may write. True
  // when the service accepts it; every failure raises kivErrDataWriteFailed
  // "Data write failed" from "KivClient.KivConnection", composed with the
  // inner error ("Attribute cannot be written", the service's message, or
  // "Cannot connect to server" when no service object is held). Events:
  // DataRequestBegin, DataRequestComplete, and Error before a raise.
  bool DataWrite(const std::shared_ptr<KivAttribute>& Attrib, const Variant& Data);
  // Names of the registered servers on a portal machine, through a temporary
  // service object; empty without a machine name. A failure sets the state to
  // kivStateError, raises the Error event and the inner number with "Get
  // registered servers failed" composed in.
  std::vector<std::string> GetRegisteredServers(const std::string& SERVERNAME = "",
                                                std::int32_t InternetTimeOut = 30000);
  // Connects, tests the login and loads items, icons and logins. True when
  // connected; false when the login is refused or the HTTP transport gives
  // no object. A malformed connection string raises kivErrBadConnectionStr
  // "Malformed connection string"; other failures raise the inner error
  // (over the distributed transport with " DCOM/COM+" after its source).
  // The Error event comes before every raise.
  bool OpenConnection(const std::string& ConnectionString = "", const std::string& SERVERNAME = "",
                      std::int32_t InternetTimeOut = 30000);
  // Reloads items, icons and logins into new objects; raises DataRefreshed.
  // Raises kivErrUnableToRefresh "Could not refresh data".
  bool Refresh();

  // --- live values -----------------------------------------------------------
  // A new subscription on this connection, not started (kiv/subscription.hpp).
  // Closing or destroying the connection stops it.
  std::shared_ptr<KivSubscription> CreateSubscription();

 private:
  friend class detail::ConnectionAccess;
  friend class detail::ConnectionTestAccess;

  // The service object every element call goes to, or unset.
  PortalServicePtr ServerObject() const { return service_; }
  // The service object; error 91 when unset (a call on an unset reference).
  PortalService& RequireServerObject() const;

  void RaiseItemAdded(std::int32_t ItemID);
  void RaiseItemDeleted(std::int32_t ItemID);
  void RaiseItemUpdated(std::int32_t ItemID);
  void RaiseAttributeAdded(std::int32_t AttribID, std::int32_t ParentItemID);
  void RaiseAttributeDeleted(std::int32_t AttribID, std::int32_t ParentItemID);
  void RaiseAttributeUpdated(std::int32_t AttribID, std::int32_t ParentItemID);
  // Events that data requests raise as well.
  void RaiseError(std::int32_t number, const std::string& description, const std::string& source);
  void RaiseDataRequestBegin();
  void RaiseDataRequestComplete(std::int32_t number, const std::string& description,
                                const std::string& source);
  void RaiseStateChanged(kivState state);
  void RaiseDataRefreshed();

  // A service object of its own for a subscription, reaching the portal the
  // connection reaches: over HTTP a new proxy of the connection's remoting
  // object (a channel of its own, the connection's time-out), else the
  // distributed transport's object for the same machine. Error 91 when the
  // connection holds no service object.
  PortalServicePtr CreateSubscriptionService() const;
  // Stops every subscription made by CreateSubscription that still exists.
  void StopSubscriptions();

  std::string BuildConnectionString();
  std::string ParseConnectionString(const std::string& text);
  bool LoadData();
  void ReleaseCollections();
  bool OpenGuarded(const std::string& connectionString, const std::string& serverName,
                   std::int32_t timeout, bool& distributed);
  // The service object on machine over the transport UseHTTP chooses; remoting
  // receives the HTTP remoting object (none over the distributed transport).
  PortalServicePtr CreateService(const std::string& machine, std::int32_t timeout,
                                 std::shared_ptr<RemotingObject>& remoting) const;
  // Raises the Error event with error, then raises error.
  [[noreturn]] void RaiseReported(const detail::ErrorInfo& error);
  // The failure tail of a data exchange: DataRequestComplete with the inner
  // error; an inner error numbered 0 ends there (the caller returns false).
  // Otherwise number and message composed with the inner error ("Cannot
  // connect to server" when no service object is held) are raised through
  // RaiseReported.
  void ReportExchangeFailure(detail::ErrorInfo inner, std::int32_t number,
                             std::string_view message);

  std::string kivServer_;
  std::string userId_;
  bool integratedSecurity_ = false;
  std::string password_;
  std::string connectionString_;
  std::string serverName_;
  bool useHttp_ = true;
  bool loadElementInfoOnInstance_ = false;
  kivState state_ = kivStateDisconnected;

  Transports transports_;
  PortalServicePtr service_;
  std::shared_ptr<RemotingObject> remoting_;
  std::shared_ptr<KivItems> items_;
  std::shared_ptr<KivIcons> icons_;
  std::shared_ptr<KivLogins> logins_;
  std::vector<std::weak_ptr<KivSubscription>> subscriptions_;
  Events events_;
};

using KivConnectionPtr = std::shared_ptr<KivConnection>;

}  // namespace kiv
