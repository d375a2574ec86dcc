// What the gate needs to hold a waiting call aside without a worker
// (wire/parking.hpp): the slot offered to the request a worker runs, and the
// queue through which a parked call's wake reaches the gate thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "wire/parking.hpp"

namespace kiv::portal {

// Requests of at most this many bytes may park: the gate keeps a copy of
// each to run it again.
inline constexpr std::size_t kParkableRequestBytes = 64 * 1024;

// The slot of the request this thread serves, or null.
wire::ParkingSlot* CurrentParkingSlot();

class ParkingScope {
 public:
  explicit ParkingScope(wire::ParkingSlot* slot);
  ~ParkingScope();
  ParkingScope(const ParkingScope&) = delete;
  ParkingScope& operator=(const ParkingScope&) = delete;

 private:
  wire::ParkingSlot* previous_;
};

// Parked calls woken, by their number, for the gate thread; a wake that
// comes after Close is dropped. Shared with the waits, which may outlive
// the gate.
class WakeQueue {
 public:
  // wake: called (under the queue's lock) after each push, to rouse the gate.
  explicit WakeQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  void Push(std::uint64_t id);
  std::deque<std::uint64_t> Take();
  void Close();

 private:
  std::mutex mutex_;
  std::function<void()> wake_;
  std::deque<std::uint64_t> woken_;
  bool closed_ = false;
};

}  // namespace kiv::portal
