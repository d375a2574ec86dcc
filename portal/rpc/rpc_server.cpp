#include "rpc/rpc_server.hpp"

#include <httplib.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kiv/error.hpp"
#include "rpc/gated_server.hpp"
#include "rpc/rpc_handler.hpp"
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

// set_content without copying the body (answers can be tens of megabytes).
void SetJsonBody(httplib::Response& response, std::string body) {
  response.body = std::move(body);
  response.set_header("Content-Type", "application/json");
}

// Whether the client announced column texts; if so the answer says that it
// carries them.
bool ColumnTexts(const httplib::Request& request, httplib::Response& response) {
  auto header = std::string(wire::kColumnsHeader);
  if (!wire::AnnouncesColumnTexts(request.get_header_value(header))) return false;
  response.set_header(header, std::string(wire::kColumnTexts));
  return true;
}

std::unique_ptr<GatedServer> MakeGatedServer(const RpcServerOptions& options) {
  GateLimits limits;
  limits.workers = options.threads;
  limits.maxConnections = options.maxConnections;
  limits.maxPerAddress = options.maxConnectionsPerAddress;
  limits.maxRequestsPerConnection = kKeepAliveRequests;
  limits.keepAliveIdle = std::chrono::seconds(kKeepAliveSeconds);
  limits.headerDeadline = std::chrono::milliseconds(options.headerDeadlineMs);
  return std::make_unique<GatedServer>(limits,
                                       MakeTlsContext(options.tlsCertFile, options.tlsKeyFile));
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
      : server(MakeGatedServer(settings)), http(*server) {}

  PortalServicePtr service;
  RpcServerOptions options;
  std::unique_ptr<GatedServer> server;
  httplib::Server& http;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable stoppedSignal;
  bool started = false;
  bool stopped = false;
  int port = 0;

  // A body refused before it was read is one call that named nothing.
  void LogRefusedBody(const std::string& clientAddress) {
    if (!options.requestLog) return;
    RequestRecord record;
    record.time = std::chrono::system_clock::now();
    record.clientAddress = clientAddress;
    record.error = wire::rpc::kInvalidRequest;
    options.requestLog(record);
  }

  void Configure() {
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
    http.Post(std::string(wire::kRpcPath),
              [this](const httplib::Request& request, httplib::Response& response) {
                wire::CallScope call({request.remote_addr});
                auto answer = HandleRpc(*service, request.body, ColumnTexts(request, response),
                                        options.requestLog);
                response.status = answer.status;
                if (!answer.body.empty()) SetJsonBody(response, std::move(answer.body));
              });
    // Only JSON reaches the endpoint, refused before its body is read.
    http.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          if (request.method != "POST" || request.path != wire::kRpcPath ||
              IsJsonContentType(request.get_header_value("Content-Type"))) {
            return httplib::Server::HandlerResponse::Unhandled;
          }
          LogRefusedBody(request.remote_addr);
          auto answer = WrongContentTypeAnswer();
          response.status = answer.status;
          SetJsonBody(response, std::move(answer.body));
          return httplib::Server::HandlerResponse::Handled;
        });
    http.Get(std::string(wire::kHealthPath),
             [](const httplib::Request&, httplib::Response& response) {
               response.set_content("ok", "text/plain");
             });
    for (const auto& asset : options.assets) {
      http.Get(ExactPattern(asset.path),
               [&asset](const httplib::Request&, httplib::Response& response) {
                 for (const auto& [name, value] : asset.headers) response.set_header(name, value);
                 response.set_content(asset.body.data(), asset.body.size(), asset.contentType);
               });
    }
    http.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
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

void RpcServer::Wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->stoppedSignal.wait(lock, [this] { return impl_->stopped; });
}

int RpcServer::Port() const {
  return impl_->port;
}

}  // namespace kiv::portal
