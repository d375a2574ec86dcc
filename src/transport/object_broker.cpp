#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "transport/host_port.hpp"
#include "transport/http_channel.hpp"
#include "transport/portal_class.hpp"
#include "transport/rpc_proxy.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

constexpr std::string_view kSourceBroker = "KivClient.ObjectBroker";
// Remote activation: how long the machine may take to answer the activation
// check, and how long each later call may take.
constexpr std::int32_t kActivationTimeoutMs = 5000;
constexpr std::int32_t kRemoteCallTimeoutMs = 300000;

// ProgIDs are matched without regard to letter case.
std::string ClassKey(std::string_view progId) {
  std::string key(progId);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, ObjectBroker::Factory> classes;
};

// Built on first use, so a class can be registered even while other static objects are still being
// initialised.
Registry& LocalRegistry() {
  static Registry registry;
  return registry;
}

[[noreturn]] void RaiseUnavailable() {
  RaisePlatformError(ErrorNumber::kRemoteUnavailable, std::string(kSourceBroker));
}

// The machine answers as a portal daemon within the activation time-out.
void CheckPortalAnswers(const transport::HostPort& machine, const TlsSettings& tls) {
  try {
    transport::HttpChannel channel(tls);
    auto reply = channel.Get(machine.Url(wire::kHealthPath), kActivationTimeoutMs);
    // Any status but 200 counts as no portal, just as a refused connection or a time-out does in
    // the catch below.
    if (reply.status != 200) RaiseUnavailable();
  } catch (const Error& error) {
    // A server that fails the TLS checks is there: say why it is refused.
    if (transport::IsSecureFailure(error.Number())) throw;
    RaiseUnavailable();
  }
}

PortalServicePtr ActivateRemotely(std::string_view progId, std::string_view machine,
                                  const TlsSettings& tls) {
  // A plain machine name means HTTP on the portal's default port; TLS needs
  // an https:// address.
  auto hostPort = transport::IsHttpsAddress(machine)
                      ? transport::ParseHttpAddress(machine, wire::kDefaultPortalPort)
                      : transport::ParseHostPort(machine, wire::kDefaultPortalPort);
  if (!hostPort) RaiseUnavailable();
  transport::RequirePortalClass(progId, kSourceBroker);
  // Activation fails here, within its short time-out, when no portal answers:
  // the first real call would otherwise wait the long call time-out.
  CheckPortalAnswers(*hostPort, tls);
  auto settings = std::make_shared<transport::CallSettings>(tls);
  // The activation limit applied to the health request alone; calls through the proxy get this
  // longer one.
  settings->timeoutMs = kRemoteCallTimeoutMs;
  return transport::MakeRpcProxy(std::move(settings), hostPort->Url(wire::kRpcPath));
}

}  // namespace

void ObjectBroker::RegisterLocalClass(const std::string& progId, Factory factory) {
  auto& registry = LocalRegistry();
  std::lock_guard lock(registry.mutex);
  // Registering a name again replaces its factory.
  registry.classes[ClassKey(progId)] = std::move(factory);
}

void ObjectBroker::UnregisterLocalClass(const std::string& progId) {
  auto& registry = LocalRegistry();
  std::lock_guard lock(registry.mutex);
  registry.classes.erase(ClassKey(progId));
}

PortalServicePtr ObjectBroker::CreateObject(std::string_view progId, std::string_view machine,
                                            const TlsSettings& tls) {
  if (!machine.empty()) return ActivateRemotely(progId, machine, tls);
  Factory factory;
  {
    auto& registry = LocalRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.classes.find(ClassKey(progId));
    // An empty factory counts as an unregistered class.
    if (it == registry.classes.end() || !it->second) {
      RaisePlatformError(ErrorNumber::kClassNotRegistered, std::string(kSourceBroker));
    }
    // Copied out so the factory runs without the lock held: a slow or
    // re-entrant factory then blocks no other lookup.
    factory = it->second;
  }
  // Runs on a copy after the lock is released. A factory can therefore use the registry itself
  // without a deadlock, and removing its class meanwhile does not destroy the one that is running.
  return factory();
}

}  // namespace kiv
