// Serves a PortalService over JSON-RPC 2.0 on HTTP POST (the wire of
// docs/protocol.md). The service is called from several server threads at
// once and must be safe for that.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/portal_service.hpp"
#include "rpc/request_log.hpp"
#include "rpc/server_metrics.hpp"

namespace kiv::portal {

// Besides the endpoint and /health (which answers "ok" while the process
// serves, whatever the Host header): /ready answers 200 "ready" while the
// readiness check passes and the server is not draining, else 503; both
// are answered whatever the Host header, for probes that name an address.
// /metrics answers the figures of ServerMetrics (Prometheus text format)
// to requests for a host the server serves, like every other path.
inline constexpr std::string_view kReadyPath = "/ready";
inline constexpr std::string_view kMetricsPath = "/metrics";

// A file answered to GET on its path, as it is (the daemon's browser viewer).
struct StaticAsset {
  std::string path;  // exact, e.g. "/" or "/viewer.js"
  std::string contentType;
  std::string_view body;  // must outlive the server (data built into the program)
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RpcServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  // Larger request bodies are refused with HTTP 413. Requests carry request
  // and write tables of a few rows; the limit bounds what one request can
  // make the server allocate.
  std::size_t maxBodyBytes = 32u << 20;
  // Bytes of the request bodies over 64 KiB held at once, over all
  // connections, from their heads until their answers; a body that would go
  // over is refused with HTTP 503 (rpc/gated_server.hpp).
  std::size_t bodyBudgetBytes = std::size_t{256} << 20;
  // Requests served at once. Connections, plain or HTTPS, wait for their
  // next request without holding a thread (rpc/gated_server.hpp): a thread
  // takes a connection only once its whole request has arrived, for that one
  // request.
  int threads = 8;
  // Open connections from one client address, and in all. A connection over
  // a cap pushes out the oldest idle one of that address.
  int maxConnectionsPerAddress = 64;
  int maxConnections = 256;
  // A request's TLS handshake and header block must be complete within this
  // time of its first byte (rpc/gated_server.hpp lists the other deadlines).
  int headerDeadlineMs = 10'000;
  // The body must then arrive within this time plus one second per MiB its
  // Content-Length announces.
  int bodyDeadlineMs = 10'000;
  // HTTPS: the PEM files of the server's certificate (with any intermediate
  // certificates after it) and of its unencrypted private key. Both empty:
  // plain HTTP.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Host names clients reach the server under besides its addresses,
  // "localhost", the machine's name and the TLS certificate's names (a
  // proxy's public name, a DNS name): requests that name another host, as a
  // web page's can after DNS rebinding, are refused with HTTP 421
  // (rpc/served_hosts.hpp).
  std::vector<std::string> publicNames;
  // Files answered to GET besides the endpoint (the browser viewer).
  std::vector<StaticAsset> assets;
  // Receives a record of every call served (rpc/request_log.hpp).
  RequestLog requestLog;
  // Whether the server's stores can be reached, for /ready;
  // called on a serving thread for each such request. Empty: always ready.
  std::function<bool()> ready;
  // Counts every call served; empty: the server keeps figures of its
  // own. Shared so that the service's side (refused logins) counts in the
  // same figures.
  std::shared_ptr<ServerMetrics> metrics;
};

class RpcServer {
 public:
  // Throws kiv::Error when the TLS files are incomplete, unreadable or do not
  // belong together.
  RpcServer(PortalServicePtr service, RpcServerOptions options = {});
  ~RpcServer();  // stops the server
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Binds and starts serving on background threads; returns the bound port.
  // Throws kiv::Error when the address cannot be bound.
  int Start();
  // Stops serving and joins the threads; safe to call twice, from any
  // thread. Not async-signal-safe: to stop on a signal, block it and call
  // Stop from a thread that waits for it (sigwait).
  void Stop();
  // Stops accepting connections (a new one is refused), closes those waiting
  // for a new request, and serves the requests that have begun, each
  // answer its connection's last. Returns once every connection is closed
  // (true) or after limit (false: some were still open). Call Stop next.
  bool Drain(std::chrono::milliseconds limit);
  // Blocks until Stop has been called (on another thread).
  void Wait();
  int Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::portal
