// What a service may know about the portal call it is serving beyond its
// arguments: who sent it. The RPC server sets the context around each
// request it serves; a call made in-process sees the default context.
#pragma once

#include <string>
#include <string_view>

namespace kiv::wire {

// The client address of calls that do not come over the network.
inline constexpr std::string_view kLocalCaller = "local";

struct ParkingSlot;

struct CallContext {
  // The client's network address as the server saw it ("127.0.0.1", "::1").
  std::string clientAddress = std::string(kLocalCaller);
  // Offered by a server that can hold the call aside while it waits
  // (wire/parking.hpp); null: the call may block its thread.
  ParkingSlot* parking = nullptr;
};

// The context of the call this thread is serving.
const CallContext& CurrentCall();

// Makes context the current call's on this thread until the scope ends,
// then restores the one before.
class CallScope {
 public:
  explicit CallScope(CallContext context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallContext context_;
  const CallContext* previous_;
};

}  // namespace kiv::wire
