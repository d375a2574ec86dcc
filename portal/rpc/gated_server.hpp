// A plain-HTTP cpp-httplib server whose worker threads only ever see
// connections with a complete request head waiting.
//
// cpp-httplib gives every accepted connection a worker thread for as long as
// the connection lives, and its read time-out restarts with every byte: a
// few clients that send their headers one byte at a time, or merely keep
// their connections open, hold every worker. Here the accept thread hands
// each connection to a gate instead: one thread that waits on all idle
// connections at once (epoll) and reads what arrives into a small buffer of
// the connection's own. Only when the whole header block (and the start of
// the body, up to kGateBodyBytes) is there does the connection join the
// queue of ready connections that the workers take in order; a worker runs
// one request on it and gives it back to the gate to wait for the next. So a
// waiting connection costs a file descriptor and a buffer, never a worker,
// and a ready one is served after the requests queued before it.
//
// Limits, all whole-request (not per byte):
// - the header block must be complete within headerDeadline of its first
//   byte; a new connection must send its first byte within headerDeadline,
//   a kept-alive one within keepAliveIdle of its last answer;
// - the body must be read within bodyDeadline plus one second per MiB that
//   its Content-Length announces;
// - writing an answer must make progress every writeTimeout;
// - at most maxPerAddress connections from one client address and
//   maxConnections in all. A connection over either cap pushes out the
//   oldest waiting connection of that address (or, over the total, of the
//   address with the most connections) so that a flood of idle connections
//   cannot lock others out; when none is waiting the new one is closed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>

namespace kiv::portal {

struct GateLimits {
  int workers = 8;
  int maxConnections = 256;
  int maxPerAddress = 64;
  int maxRequestsPerConnection = 1000;
  std::chrono::milliseconds headerDeadline{10'000};
  std::chrono::milliseconds keepAliveIdle{5'000};
  std::chrono::milliseconds bodyDeadline{10'000};
  std::chrono::milliseconds writeTimeout{10'000};
};

class GatedServer final : public httplib::Server {
 public:
  explicit GatedServer(GateLimits limits);
  ~GatedServer() override;

  // Starts the gate and the workers; call after binding, before
  // listen_after_bind.
  void StartGate();
  // Closes every connection and joins the gate and the workers (each after
  // its current request); call after stop() once listening has ended.
  void StopGate();

 private:
  bool process_and_close_socket(socket_t sock) override;

  struct Gate;
  friend struct Gate;
  std::unique_ptr<Gate> gate_;
};

}  // namespace kiv::portal
