#include "rpc/rpc_server.hpp"

#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv/error.hpp"
#include "rpc/gated_server.hpp"
#include "rpc/parked_calls.hpp"
#include "rpc/rpc_handler.hpp"
#include "rpc/served_hosts.hpp"
#include "rpc/tls_context.hpp"
#include "wire/call_context.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::portal {
namespace {

constexpr std::int32_t kCannotListen = 10048;
constexpr int kKeepAliveRequests = 1000;
// A kept-alive connection waits for its next request in the gate, holding
// no thread.
constexpr int kKeepAliveSeconds = 5;
constexpr int kStartWaitSteps = 5000;
constexpr int kOwnBlockBytes = 1 << 20;

// What every answer of the endpoint says besides its body: it holds the
// caller's data, so no cache keeps it, and it is JSON, whatever a browser
// might guess from its bytes.
constexpr std::string_view kRpcHeaders[][2] = {{"Cache-Control", "no-store"},
                                               {"X-Content-Type-Options", "nosniff"}};

void MarkRpcAnswer(httplib::Response& response) {
  for (const auto& [name, value] : kRpcHeaders) {
    if (!response.has_header(std::string(name).c_str())) {
      response.set_header(std::string(name), std::string(value));
    }
  }
}

// set_content without copying the body (answers can be tens of megabytes).
void SetJsonBody(httplib::Response& response, std::string body) {
  response.body = std::move(body);
  response.set_header("Content-Type", "application/json");
}

// The gate's own answer to a body that does not fit in the budget.
std::string OverBudgetAnswer() {
  std::string headers = "Retry-After: 1\r\n";
  for (const auto& [name, value] : kRpcHeaders) {
    headers.append(name).append(": ").append(value).append("\r\n");
  }
  return WholeAnswer("503 Service Unavailable", "application/json", headers, BusyAnswer().body);
}

// Whether the client announced column texts; if so the answer says that it
// carries them.
bool ColumnTexts(const httplib::Request& request, httplib::Response& response) {
  auto header = std::string(wire::kColumnsHeader);
  if (!wire::AnnouncesColumnTexts(request.get_header_value(header))) return false;
  response.set_header(header, std::string(wire::kColumnTexts));
  return true;
}

std::unique_ptr<GatedServer> MakeGatedServer(
    const RpcServerOptions& options, std::function<void(const std::string&)> refusedOverBudget) {
  GateLimits limits;
  limits.workers = options.threads;
  limits.maxConnections = options.maxConnections;
  limits.maxPerAddress = options.maxConnectionsPerAddress;
  limits.maxRequestsPerConnection = kKeepAliveRequests;
  limits.keepAliveIdle = std::chrono::seconds(kKeepAliveSeconds);
  limits.headerDeadline = std::chrono::milliseconds(options.headerDeadlineMs);
  limits.bodyDeadline = std::chrono::milliseconds(options.bodyDeadlineMs);
  limits.bodyBudget = options.bodyBudgetBytes;
  return std::make_unique<GatedServer>(
      limits, MakeTlsContext(options.tlsCertFile, options.tlsKeyFile),
      GateAnswers{OverBudgetAnswer(), std::move(refusedOverBudget)});
}

// The names the server answers under: those given, and its certificate's.
std::vector<std::string> ServedNames(const RpcServerOptions& options, SSL_CTX* tls) {
  auto names = options.publicNames;
  for (auto& name : CertificateNames(tls)) names.push_back(std::move(name));
  return names;
}

// The server's routes are regular expressions; an asset's path is matched
// as it is written.
std::string ExactPattern(const std::string& path) {
  std::string pattern;
  for (char c : path) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

struct RpcServer::Impl {
  explicit Impl(const RpcServerOptions& settings)
      : server(MakeGatedServer(settings,
                               [this](const std::string& address) { LogRefusedBody(address); })),
        http(*server),
        hosts(ServedNames(settings, server->Tls())) {}

  PortalServicePtr service;
  RpcServerOptions options;
  std::unique_ptr<GatedServer> server;
  httplib::Server& http;
  const ServedHosts hosts;
  std::shared_ptr<ServerMetrics> metrics;
  // The metrics' record of each call, then the options' log.
  RequestLog callLog;
  std::atomic<bool> draining{false};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable stoppedSignal;
  bool started = false;
  bool stopped = false;
  int port = 0;

  // A body refused before it was read is one call that named nothing.
  void LogRefusedBody(const std::string& clientAddress) {
    RequestRecord record;
    record.time = std::chrono::system_clock::now();
    record.clientAddress = clientAddress;
    record.error = wire::rpc::kInvalidRequest;
    callLog(record);
  }

  bool Ready() const { return !draining && (!options.ready || options.ready()); }

  void Configure() {
    metrics = options.metrics ? options.metrics : std::make_shared<ServerMetrics>();
    callLog = [this](const RequestRecord& record) {
      metrics->Record(record);
      if (options.requestLog) options.requestLog(record);
    };
    ConfigureHttp();
  }

  void ConfigureHttp() {
    http.set_payload_max_length(options.maxBodyBytes);
    http.set_keep_alive_max_count(kKeepAliveRequests);
    // What the Keep-Alive header of each answer announces.
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_tcp_nodelay(true);
    // Address reuse for quick restarts, but no port sharing: a second server
    // on the same port must fail to bind.
    http.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    http.Post(std::string(wire::kRpcPath), [this](const httplib::Request& request,
                                                  httplib::Response& response) {
      wire::CallScope call({request.remote_addr, CurrentParkingSlot()});
      RpcAnswer answer;
      try {
        answer = HandleRpc(*service, request.body, ColumnTexts(request, response), callLog);
      } catch (const wire::ParkCall&) {
        return;  // parked: the gate runs it again and sends that answer
      }
      response.status = answer.status;
      if (!answer.body.empty()) SetJsonBody(response, std::move(answer.body));
      MarkRpcAnswer(response);
    });
    // Refused before the body is read: a host the server does not serve
    // (anywhere but the probes), and at the endpoint anything but
    // JSON.
    http.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          const bool endpoint = request.path == wire::kRpcPath;
          RpcAnswer answer;
          const bool probe = request.path == wire::kHealthPath || request.path == kReadyPath;
          if (!probe && !hosts.Accepts(request.get_header_value("Host"))) {
            answer = WrongHostAnswer();
            if (!endpoint) {
              response.status = answer.status;
              response.set_content("This portal does not serve that host name\n", "text/plain");
              return httplib::Server::HandlerResponse::Handled;
            }
          } else if (request.method != "POST" || !endpoint ||
                     IsJsonContentType(request.get_header_value("Content-Type"))) {
            return httplib::Server::HandlerResponse::Unhandled;
          } else {
            answer = WrongContentTypeAnswer();
          }
          LogRefusedBody(request.remote_addr);
          response.status = answer.status;
          SetJsonBody(response, std::move(answer.body));
          MarkRpcAnswer(response);
          return httplib::Server::HandlerResponse::Handled;
        });
    http.Get(std::string(wire::kHealthPath),
             [](const httplib::Request&, httplib::Response& response) {
               response.set_content("ok", "text/plain");
             });
    http.Get(std::string(kReadyPath), [this](const httplib::Request&, httplib::Response& response) {
      const bool ready = Ready();
      response.status = ready ? 200 : 503;
      response.set_content(ready ? "ready" : draining ? "draining" : "not ready", "text/plain");
      response.set_header("Cache-Control", "no-store");
    });
    http.Get(std::string(kMetricsPath),
             [this](const httplib::Request&, httplib::Response& response) {
               response.body = metrics->Render(server->Stats());
               response.set_header("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
               response.set_header("Cache-Control", "no-store");
             });
    for (const auto& asset : options.assets) {
      http.Get(ExactPattern(asset.path),
               [&asset](const httplib::Request&, httplib::Response& response) {
                 for (const auto& [name, value] : asset.headers) response.set_header(name, value);
                 response.set_content(asset.body.data(), asset.body.size(), asset.contentType);
               });
    }
    http.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (request.path == wire::kRpcPath) MarkRpcAnswer(response);
      if (response.status != 413) return;
      LogRefusedBody(request.remote_addr);
      auto answer = TooLargeAnswer();
      SetJsonBody(response, std::move(answer.body));
    });
  }
};

RpcServer::RpcServer(PortalServicePtr service, RpcServerOptions options)
    : impl_(std::make_unique<Impl>(options)) {
  impl_->service = std::move(service);
  impl_->options = std::move(options);
}

RpcServer::~RpcServer() {
  Stop();
}

int RpcServer::Start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) return impl_->port;
  // Bodies and their documents of megabytes get blocks of their own, given
  // back when freed. Left to itself, glibc raises this threshold to the
  // largest block freed so far (up to 32 MiB), and the next such block then
  // stays in a thread's heap after the request.
  mallopt(M_MMAP_THRESHOLD, kOwnBlockBytes);
  impl_->Configure();
  auto& options = impl_->options;
  int port = options.port == 0
                 ? impl_->http.bind_to_any_port(options.host)
                 : (impl_->http.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) {
    throw Error(kCannotListen, std::string(kSourceRpcServer),
                "Cannot listen on " + options.host + ":" + std::to_string(options.port));
  }
  impl_->port = port;
  impl_->started = true;
  impl_->server->StartGate();
  impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
  // stop() only takes effect once the server runs: wait for that.
  for (int i = 0; i < kStartWaitSteps && !impl_->http.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void RpcServer::Stop() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) return;
  if (impl_->started) {
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->server->StopGate();
  }
  impl_->stopped = true;
  impl_->stoppedSignal.notify_all();
}

bool RpcServer::Drain(std::chrono::milliseconds limit) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->started || impl_->stopped) return true;
  impl_->draining = true;
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  return impl_->server->DrainGate(limit);
}

void RpcServer::Wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->stoppedSignal.wait(lock, [this] { return impl_->stopped; });
}

int RpcServer::Port() const {
  return impl_->port;
}

}  // namespace kiv::portal
