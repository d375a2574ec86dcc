// The client side of the portal wire: a PortalService whose calls travel as
// JSON-RPC requests to one server (docs/protocol.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kiv/transport.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::transport {

// Shared by a remoting object and every proxy it made, so that a new time-out
// applies to later calls of existing proxies.
struct CallSettings {
  explicit CallSettings(TlsSettings tlsSettings = {}) : tls(std::move(tlsSettings)) {}
  // Milliseconds for connecting and for each whole call; <= 0: no limit.
  std::atomic<std::int32_t> timeoutMs{30000};
  // How https:// servers are checked; fixed at creation.
  const TlsSettings tls;
};

// A proxy posting to url ("http://host:port/rpc" or "https://..."). Calls are serialised on
// one connection that is reused between calls. Errors: those of
// http_channel.hpp; a portal error comes back with exactly its number,
// source and description; an answer that is no JSON-RPC response raises
// kErrInvalidResponse (with the HTTP status when it was not 200); an argument
// that cannot travel (an object that is no Recordset) raises 13.
PortalServicePtr MakeRpcProxy(std::shared_ptr<const CallSettings> settings, std::string url);

}  // namespace kiv::transport
