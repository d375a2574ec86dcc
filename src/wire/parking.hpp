// How a call that waits for an event can give its thread back while it
// waits. The RPC server offers a slot (CallContext::parking) to a request it
// can hold aside; a service that finds nothing to answer yet fills the slot
// and throws ParkCall. The server then keeps the connection aside, without a
// worker, until the wait wakes it or its deadline passes, and runs the same
// request again: the service answers what it has then (or parks again).
// In-process calls get no slot and simply block.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kiv::wire {

// The event a parked call waits for.
class ParkedWait {
 public:
  virtual ~ParkedWait() = default;
  // Calls wake once, from any thread, when the event happens (at once when
  // it happened already).
  virtual void OnWake(std::function<void()> wake) = 0;
  // The server no longer waits (the connection closed, the server stops).
  virtual void Cancel() = 0;
};

struct ParkingSlot {
  using Clock = std::chrono::steady_clock;
  // Set by the server. answerNow: run again after parking for a reason of
  // the server's own (it drains): answer at once.
  bool answerNow = false;
  // Kept across the runs of one request: when the service first parked it.
  std::optional<Clock::time_point> firstParked;
  // Set by the service when it parks.
  Clock::time_point deadline{};
  std::shared_ptr<ParkedWait> wait;
};

// Thrown by a service that filled the slot to park its call.
struct ParkCall {};

}  // namespace kiv::wire
