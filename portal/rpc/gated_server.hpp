// A cpp-httplib server, plain HTTP or HTTPS, whose worker threads only ever
// see connections with a whole request waiting in memory.
//
// cpp-httplib gives every accepted connection a worker thread for as long as
// the connection lives, and its read time-out restarts with every byte: a
// few clients that send their headers or body one byte at a time, or merely
// keep their connections open, hold every worker. Here the accept thread
// hands each connection to a gate instead: one thread that waits on all
// connections that are not being served at once (epoll) on non-blocking
// sockets, runs their TLS handshakes, and reads what arrives into a buffer of
// the connection's own (rpc/byte_queue.hpp). Only when the whole request is
// there, its header block and its body (rpc/request_framing.hpp), does the
// connection join the queue of ready connections that the workers take in
// order; a worker runs that one request from memory, writes the answer, and
// gives the connection back to the gate to wait for the next. So a waiting
// connection costs a file descriptor and its bytes, never a worker, and a
// ready one is served after the requests queued before it. The gate answers
// "Expect: 100-continue" itself before it reads the body.
//
// Limits, all whole-request (not per byte), the same over TLS:
// - a new connection must send its first byte within headerDeadline, a
//   kept-alive one within keepAliveIdle of its last answer; from the first
//   byte, the TLS handshake (if any) and the header block must be complete
//   within headerDeadline;
// - the body must then arrive within bodyDeadline plus one second per MiB
//   that its Content-Length announces (per MiB of the server's payload
//   limit for a body of unannounced length); a body over that limit is not
//   waited for: its
//   request is handed over at once (cpp-httplib answers 413) and the
//   connection closed after the answer;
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

#include "rpc/tls_context.hpp"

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
  // tls: a server context for HTTPS (rpc/tls_context.hpp); null for plain
  // HTTP.
  GatedServer(GateLimits limits, TlsContext tls);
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
  TlsContext tls_;
  std::unique_ptr<Gate> gate_;
};

}  // namespace kiv::portal
