// An untrusted request body through the RPC handler to the reference portal,
// from the JSON-RPC envelope to the service's operations on a demo database
// in a temporary folder (in memory where /dev/shm is). The handler never
// throws; it answers 204 with no body, or 200 with a JSON-RPC answer. The
// seeds sign in as kRpcFuzzLogin.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "kivportal_service.hpp"
#include "portal_admin.hpp"
#include "rpc/rpc_handler.hpp"
#include "support/fuzz/fuzz_check.hpp"

namespace kiv::fuzz {

inline constexpr const char* kRpcFuzzLogin = "plant,admin,0,fuzz-password";

namespace rpc_handler {

// The portal every input goes to; made at the first input, removed at exit.
class FuzzPortal {
 public:
  FuzzPortal() {
    const std::filesystem::path shm = "/dev/shm";
    auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    auto pattern = (base / "kiv-rpc-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    portal::InitOptions init;
    init.fixture = portal::Fixture::Demo;
    init.adminPassword = "fuzz-password";
    init.hashCost = portal::HashCost::Minimum;
    init.demoEnd = 1704110400;
    init.demoSampleMinutes = 120;
    portal::InitDatabase(folder_, "plant", init);
    portal::PortalOptions options;
    options.dataFolder = folder_;
    options.maxRows = 1000;
    service_ = portal::KivPortalService::Open(options);
  }
  ~FuzzPortal() {
    service_.reset();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  FuzzPortal(const FuzzPortal&) = delete;
  FuzzPortal& operator=(const FuzzPortal&) = delete;

  PortalService& Service() { return *service_; }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<portal::KivPortalService> service_;
};

}  // namespace rpc_handler

inline void RpcHandlerInput(std::string_view body) {
  static rpc_handler::FuzzPortal portal;
  const auto answer = portal::HandleRpc(portal.Service(), body);
  if (answer.status == 204) {
    Check(answer.body.empty(), "a body with 204");
    return;
  }
  Check(answer.status == 200, "status");
  const auto json = nlohmann::json::parse(answer.body, nullptr, false);
  Check(!json.is_discarded() && (json.is_object() || json.is_array()), "answer is JSON-RPC");
}

}  // namespace kiv::fuzz
