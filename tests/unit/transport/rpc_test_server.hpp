// A scripted fake served over JSON-RPC on 127.0.0.1 (a free port), and the
// proxy that reaches it, for the transport tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "rpc/rpc_server.hpp"
#include "support/fake_portal_service.hpp"
#include "support/raised_error.hpp"

namespace kiv::testing {

// Serialises the calls into the fake, which is not thread-safe.
class LockedService final : public InvokingPortalService {
 public:
  explicit LockedService(std::shared_ptr<FakePortalService> fake) : fake_(std::move(fake)) {}
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    std::lock_guard lock(mutex_);
    return fake_->Invoke(method, args);
  }

 private:
  std::shared_ptr<FakePortalService> fake_;
  std::mutex mutex_;
};

struct RpcTestServer {
  std::shared_ptr<FakePortalService> fake = std::make_shared<FakePortalService>();
  explicit RpcTestServer(portal::RpcServerOptions options = {})
      : server(std::make_shared<LockedService>(fake), options), port(server.Start()) {}

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string Machine() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Url(const std::string& path) const { return Address() + path; }

  portal::RpcServer server;
  int port;  // after server: Start runs in the initialiser list
};

// An HTTP server on 127.0.0.1 (a free port) that answers every POST to /rpc
// with what answer makes of the request's body (status, content type,
// content): for answers the portal itself never gives.
class ScriptedHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
  };
  using Answer = std::function<Reply(const std::string& request)>;

  explicit ScriptedHttpServer(Answer answer) : answer_(std::move(answer)) {
    server_.Post("/rpc", [this](const httplib::Request& request, httplib::Response& response) {
      auto reply = answer_(request.body);
      response.status = reply.status;
      response.set_content(reply.body, reply.contentType);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ScriptedHttpServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // False when it did not start within 10 s.
  bool Running() const { return port_ > 0 && server_.is_running(); }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  Answer answer_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (it was bound and released).
inline int ClosedPort() {
  portal::RpcServer server(std::make_shared<FakePortalService>());
  int port = server.Start();
  server.Stop();
  return port;
}

}  // namespace kiv::testing
