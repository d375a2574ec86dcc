// A scripted fake served over JSON-RPC on 127.0.0.1 (a free port), and the
// proxy that reaches it, for the transport tests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "rpc/rpc_server.hpp"
#include "support/fake_portal_service.hpp"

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

// The three values of the error a call raises; number 0 when it raises none.
struct Raised {
  std::int32_t number = 0;
  std::string source;
  std::string description;
  friend bool operator==(const Raised&, const Raised&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Raised& r) {
    return out << r.number << " / " << r.source << " / " << r.description;
  }
};

template <class Call>
Raised RaisedError(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

// A port on 127.0.0.1 that nothing listens on (it was bound and released).
inline int ClosedPort() {
  portal::RpcServer server(std::make_shared<FakePortalService>());
  int port = server.Start();
  server.Stop();
  return port;
}

}  // namespace kiv::testing
