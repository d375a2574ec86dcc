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
// - bodies held at once, summed over all connections, stay within
//   bodyBudget: a body counts from the head that announces its length (a
//   chunked body or one sent until the close: as it arrives) until its
//   request has been answered. One that would not fit is refused with the
//   gate's own answer (GateAnswers::overBudget, HTTP 503) and the
//   connection closed: at its head when that announces the length, else as
//   soon as the bytes that go over arrive. Bodies of at most 64 KiB are not
//   counted: the connection caps bound them, and calls of the usual size
//   still get through while the budget is taken;
// - writing an answer must make progress every writeTimeout;
// - at most maxPerAddress connections from one client address and
//   maxConnections in all. A connection over either cap pushes out the
//   oldest waiting connection of that address (or, over the total, of the
//   address with the most connections) so that a flood of idle connections
//   cannot lock others out; when none is waiting the new one is closed.
// A TLS handshake on a plain HTTP server gets a plain "400 Bad Request" at
// once, so that the client's handshake fails there and then instead of
// waiting for the header deadline. A connection the gate answers itself is
// half-closed and what it still sends discarded for a moment, so that the
// client can read the answer before the connection goes.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  std::size_t bodyBudget = std::size_t{256} << 20;
};

// What the gate holds at one moment, and what it refused so far.
struct GateStats {
  int connections = 0;  // open, waiting or being served
  int busyWorkers = 0;
  int workers = 0;
  std::size_t bodyBytesHeld = 0;  // of the body budget
  std::size_t bodyBudget = 0;
  std::uint64_t bodiesRefused = 0;  // over the budget
};

// What the gate answers by itself, without a worker.
struct GateAnswers {
  // The whole HTTP answer (status line, headers, body) to a request whose
  // body does not fit in the body budget; empty: a bare 503.
  std::string overBudget;
  // Called on the gate's thread with the client's address for each such
  // refusal.
  std::function<void(const std::string&)> refusedOverBudget;
};

// An HTTP/1.1 answer whole, for the gate to send by itself before it closes
// the connection: the status ("503 Service Unavailable"), header lines
// besides Content-Type, Content-Length and Connection (each ending in
// "\r\n"), and the body.
std::string WholeAnswer(std::string_view status, std::string_view contentType,
                        std::string_view headers, std::string_view body);

class GatedServer final : public httplib::Server {
 public:
  // tls: a server context for HTTPS (rpc/tls_context.hpp); null for plain
  // HTTP.
  GatedServer(GateLimits limits, TlsContext tls, GateAnswers answers = {});
  ~GatedServer() override;

  // Starts the gate and the workers; call after binding, before
  // listen_after_bind.
  void StartGate();
  // Closes every connection and joins the gate and the workers (each after
  // its current request); call after stop() once listening has ended.
  void StopGate();
  // Call after stop() once listening has ended, before StopGate: closes the
  // connections waiting for a new request, serves those whose request has
  // begun (each answer the connection's last) and waits until every
  // connection is closed. False when some are still open after limit.
  bool DrainGate(std::chrono::milliseconds limit);
  // Read without a lock; safe from any thread while the server lives.
  GateStats Stats() const;
  // The TLS context; null for plain HTTP.
  SSL_CTX* Tls() const { return tls_.get(); }
  // The socket of the request this worker thread is serving; -1 outside
  // one. Its handler may watch it for the client going away.
  static int ServingSocket();

 private:
  bool process_and_close_socket(socket_t sock) override;

  struct Gate;
  friend struct Gate;
  TlsContext tls_;
  std::unique_ptr<Gate> gate_;
};

}  // namespace kiv::portal
