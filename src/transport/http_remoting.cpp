#include <algorithm>
#include <cctype>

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

bool StartsWithHttp(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  return address.size() >= kScheme.size() &&
         std::equal(kScheme.begin(), kScheme.end(), address.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

class HttpRemoting final : public RemotingObject {
 public:
  std::int32_t Timeout() const override { return settings_->timeoutMs.load(); }
  void Timeout(std::int32_t milliseconds) override { settings_->timeoutMs.store(milliseconds); }

  PortalServicePtr CreateObject(std::string_view progId, std::string_view address) override {
    if (!StartsWithHttp(address)) return nullptr;
    auto machine = address.substr(7);
    if (!machine.empty() && machine.back() == '/') machine.remove_suffix(1);
    auto hostPort = transport::ParseHostPort(machine, wire::kDefaultPortalPort);
    if (!hostPort) return nullptr;
    transport::RequirePortalClass(progId, transport::kSourceHttp);
    return transport::MakeRpcProxy(settings_, hostPort->Url(wire::kRpcPath));
  }

 private:
  std::shared_ptr<transport::CallSettings> settings_ = std::make_shared<transport::CallSettings>();
};

}  // namespace

std::shared_ptr<RemotingObject> CreateHttpRemoting() {
  return std::make_shared<HttpRemoting>();
}

}  // namespace kiv
