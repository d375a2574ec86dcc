// Counts the exchanges a connection makes with a real service: a remoting
// object whose proxies forward every call to the real HTTP proxy and count
// it by operation name.
//
//   std::map<std::string, std::int64_t> counts;
//   Transports transports;
//   transports.newRemoting = [&] { return std::make_shared<CountingRemoting>(counts); };
//   connection->SetTransports(transports);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv/transport.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::testing {

using CallCounts = std::map<std::string, std::int64_t, std::less<>>;

class CountingService final : public InvokingPortalService {
 public:
  CountingService(PortalServicePtr inner, CallCounts& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    ++counts_[std::string(method)];
    return DispatchPortalCall(*inner_, method, args);
  }

 private:
  PortalServicePtr inner_;
  CallCounts& counts_;
};

class CountingRemoting final : public RemotingObject {
 public:
  explicit CountingRemoting(CallCounts& counts) : inner_(CreateHttpRemoting()), counts_(counts) {}
  std::int32_t Timeout() const override { return inner_->Timeout(); }
  void Timeout(std::int32_t milliseconds) override { inner_->Timeout(milliseconds); }
  PortalServicePtr CreateObject(std::string_view progId, std::string_view address) override {
    auto proxy = inner_->CreateObject(progId, address);
    return proxy ? std::make_shared<CountingService>(std::move(proxy), counts_) : nullptr;
  }

 private:
  std::shared_ptr<RemotingObject> inner_;
  CallCounts& counts_;
};

// Transports whose HTTP remoting counts into counts.
inline Transports CountingTransports(CallCounts& counts) {
  Transports transports;
  transports.newRemoting = [&counts] { return std::make_shared<CountingRemoting>(counts); };
  return transports;
}

}  // namespace kiv::testing
