#include "rpc/rpc_server.hpp"

#include <httplib.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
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
#include "wire/row_stream.hpp"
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

// Whether the client at the other end of socket has closed its connection
// (a request is served only once it has arrived whole, so the client sends
// nothing more until its answer has come).
std::function<bool()> ClientGoneProbe(int socket) {
  if (socket < 0) return {};
  return [socket] {
    pollfd watched{socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
}

// The column forms the client announced.
ColumnForms AnnouncedForms(const httplib::Request& request) {
  auto value = request.get_header_value(std::string(wire::kColumnsHeader));
  ColumnForms forms{wire::AnnouncesColumnForm(value, wire::kColumnTexts),
                    wire::AnnouncesColumnForm(value, wire::kBinaryColumns)};
  forms.stream = forms.binary && wire::AnnouncesColumnForm(value, wire::kStreamedTables);
  return forms;
}

// Whether the body is a single data request that is answered (it has an
// id): its series tables can go ahead of its answer as they are read.
// Anything else, and a body that is not valid, is answered whole.
bool StreamsRows(const std::string& body) {
  try {
    auto message = wire::ParseBody(body);
    if (!message.is_object() || !message.contains("id")) return false;
    auto method = message.find("method");
    return method != message.end() && method->is_string() && *method == "DataRequest";
  } catch (...) {
    return false;
  }
}

// Bytes of an answer with binary columns made and written at a time.
constexpr std::size_t kBinaryPieceBytes = std::size_t{1} << 18;

// Sets the answer's body and says which column form it carries. An answer
// with binary columns is made a piece at a time as the socket takes it, so
// no text of it is held whole; a write that fails (the client went) stops
// it there, and the tables it holds are freed with the response.
void SetAnswer(httplib::Response& response, RpcAnswer answer, ColumnForms forms) {
  response.status = answer.status;
  auto header = std::string(wire::kColumnsHeader);
  if (answer.binary) {
    response.set_header(header, std::string(wire::kBinaryColumns));
    auto size = answer.binary->Size();
    response.set_content_provider(
        size, std::string(wire::kBinaryContentType),
        [binary = std::move(answer.binary), piece = std::string()](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) mutable {
          piece.resize(std::min(length, kBinaryPieceBytes));
          auto n = binary->Read(offset, piece.data(), piece.size());
          return n > 0 && sink.write(piece.data(), n);
        });
    return;
  }
  if (forms.texts) response.set_header(header, std::string(wire::kColumnTexts));
  if (!answer.body.empty()) SetJsonBody(response, std::move(answer.body));
}

// Answers a data request with streamed tables: the call runs as the answer
// is sent, its series reads sending their rows in batches through the
// socket as they read them (chunked), and its answer follows. A write that
// fails (the client went) stops the read at its next batch.
void StreamAnswer(httplib::Response& response, wire::CallContext context, std::string body,
                  ColumnForms forms,
                  std::function<RpcAnswer(const std::string&, ColumnForms)> run) {
  response.status = 200;
  response.set_header(std::string(wire::kColumnsHeader), std::string(wire::kStreamedTables));
  response.set_chunked_content_provider(
      std::string(wire::kStreamContentType),
      [context = std::move(context), body = std::move(body), forms, run = std::move(run)](
          std::size_t, httplib::DataSink& sink) mutable {
        try {
          wire::RowStreams streams(
              [&sink](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); });
          auto call = context;
          call.rows = &streams;
          wire::CallScope scope(std::move(call));
          auto answer = run(body, forms);
          if (!answer.binary) {
            // An error: its JSON as the head of an answer without blocks.
            answer.binary = std::make_shared<wire::BinaryAnswer>(
                std::move(answer.body), std::vector<wire::BinaryBlock>{}, std::vector<Variant>{});
          }
          streams.End(*answer.binary);
          sink.done();
          return true;
        } catch (const wire::CallAbandoned&) {
          return false;
        }
      });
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
      wire::CallContext context{request.remote_addr, ClientGoneProbe(GatedServer::ServingSocket())};
      auto forms = AnnouncedForms(request);
      if (forms.stream && StreamsRows(request.body)) {
        StreamAnswer(response, std::move(context), request.body, forms,
                     [this](const std::string& body, ColumnForms announced) {
                       return HandleRpc(*service, body, announced, callLog);
                     });
      } else {
        // Only a call answered whole may park (a streamed DataRequest never waits).
        context.parking = CurrentParkingSlot();
        wire::CallScope call(std::move(context));
        RpcAnswer answer;
        try {
          answer = HandleRpc(*service, request.body, forms, callLog);
        } catch (const wire::ParkCall&) {
          return;  // parked: the gate runs it again and sends that answer
        }
        SetAnswer(response, std::move(answer), forms);
      }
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
