/*
 * Creates portal proxies that call over HTTP or HTTPS, and bundles the ways to reach a portal
 * under one set of TLS settings. HttpRemoting checks the address and the class, then passes its
 * shared call settings to MakeRpcProxy. Nothing is sent to the server by the code here.
 */
#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "transport/host_port.hpp"
#include "transport/http_channel.hpp"
#include "transport/portal_class.hpp"
#include "transport/rpc_proxy.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

class HttpRemoting final : public RemotingObject {
 public:
  explicit HttpRemoting(TlsSettings tls)
      : settings_(std::make_shared<transport::CallSettings>(std::move(tls))) {}

  std::int32_t Timeout() const override { return settings_->timeoutMs.load(); }
  void Timeout(std::int32_t milliseconds) override { settings_->timeoutMs.store(milliseconds); }

  PortalServicePtr CreateObject(std::string_view progId, std::string_view address) override {
    auto hostPort = transport::ParseHttpAddress(address, wire::kDefaultPortalPort);
    // A malformed address gives a null pointer, not an exception, and is tested before the class
    // name.
    if (!hostPort) return nullptr;
    transport::RequirePortalClass(progId, transport::kSourceHttp);
    return transport::MakeRpcProxy(settings_, hostPort->Url(wire::kRpcPath));
  }

 private:
  // Shared by this object and the proxies it makes, hence the atomic access to timeoutMs.
  std::shared_ptr<transport::CallSettings> settings_;
};

}  // namespace

std::shared_ptr<RemotingObject> CreateHttpRemoting(TlsSettings tls) {
  return std::make_shared<HttpRemoting>(std::move(tls));
}

Transports Transports::WithTls(TlsSettings tls) {
  Transports transports;
  // Both functions capture their own copy of tls, so they stay usable after the argument is gone.
  transports.newRemoting = [tls] { return CreateHttpRemoting(tls); };
  transports.createDistributed = [tls](std::string_view progId, std::string_view machine) {
    return ObjectBroker::CreateObject(progId, machine, tls);
  };
  return transports;
}

}  // namespace kiv
