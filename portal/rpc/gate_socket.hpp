// One accepted connection as a byte stream on a non-blocking socket: plain,
// or TLS through OpenSSL on the same socket. Every call returns at once and
// says what it waits for, so one thread can drive many connections; the
// owner (the gate or one worker at a time) polls the descriptor for that.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>

namespace kiv::portal {

enum class SocketResult {
  kDone,       // the call did its work (bytes moved, handshake complete)
  kWantRead,   // wait until the descriptor is readable, then call again
  kWantWrite,  // wait until it is writable, then call again
  kClosed,     // the peer ended the connection in order
  kFailed,     // a broken connection or a TLS failure
};

class GateSocket {
 public:
  // Takes ownership of fd. tls null: plain; else a server context whose
  // handshake runs on the first calls.
  GateSocket(int fd, SSL_CTX* tls);
  ~GateSocket();  // closes the socket
  GateSocket(const GateSocket&) = delete;
  GateSocket& operator=(const GateSocket&) = delete;

  int Fd() const { return fd_; }
  bool Secure() const { return secure_; }

  // Runs the TLS handshake on; kDone at once for plain sockets.
  SocketResult Handshake();
  // Reads up to size bytes; got is set when kDone.
  SocketResult Read(char* data, std::size_t size, std::size_t& got);
  // Writes up to size bytes; put is set when kDone. A call that waited must
  // be repeated with the same bytes.
  SocketResult Write(const char* data, std::size_t size, std::size_t& put);
  // Whether TLS holds bytes already taken from the socket: reading gets
  // them without the descriptor becoming readable.
  bool HasBuffered() const;
  // Whether any byte waits on the socket or in TLS's buffers.
  bool BytesWaiting() const;
  // Sends TLS's close notification when it can at once; nothing for plain
  // sockets. Call only where SIGPIPE is blocked (OpenSSL writes with write()).
  void Goodbye();
  // Says goodbye and half-closes the socket: the peer reads the end of what
  // was written, and reading goes on.
  void EndWriting();
  // Reads bytes straight from the socket, past TLS, and drops them: what a
  // peer still sends to a connection that has been answered and is closing.
  SocketResult Discard(char* scratch, std::size_t size);

 private:
  SocketResult Outcome(int returned);
  // recv on the descriptor.
  SocketResult ReadPlain(char* data, std::size_t size, std::size_t& got);

  int fd_;
  bool secure_;
  SSL* ssl_ = nullptr;
  bool handshakeDone_ = false;
  bool broken_ = false;  // a TLS failure was reported
};

}  // namespace kiv::portal
