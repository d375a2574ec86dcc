// What a service may know about the portal call it is serving beyond its
// arguments: who sent it. The RPC server sets the context around each
// request it serves; a call made in-process sees the default context.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kiv::wire {

class RowStreams;

// The client address of calls that do not come over the network.
inline constexpr std::string_view kLocalCaller = "local";

struct ParkingSlot;

struct CallContext {
  // The client's network address as the server saw it ("127.0.0.1", "::1").
  std::string clientAddress = std::string(kLocalCaller);
  // Whether the client has gone (closed its connection), so that nobody
  // waits for the answer any more; empty: it never goes.
  std::function<bool()> clientGone = {};
  // Offered by a server that can hold the call aside while it waits
  // (wire/parking.hpp); null: the call may block its thread.
  ParkingSlot* parking = nullptr;
  // Where the call's reads send the rows of big tables as they read them,
  // when the client takes streamed tables (row_stream.hpp); null otherwise.
  RowStreams* rows = nullptr;
};

// The context of the call this thread is serving.
const CallContext& CurrentCall();

// Raised by a long piece of work whose caller has gone, to stop it there.
class CallAbandoned : public std::runtime_error {
 public:
  CallAbandoned() : std::runtime_error("the client of the call has gone") {}
};
// Raises CallAbandoned when the current call's client has gone. Costs a
// system call: long reads ask between batches of rows.
void StopIfClientGone();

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
