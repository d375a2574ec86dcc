/*
 * Reads and writes one connection, plain or through OpenSSL, and turns each attempt into a
 * SocketResult that says whether it is done, must wait for the socket or is over. Read and Write
 * drive the handshake first, so either may have to wait in the opposite direction. A fatal TLS
 * error sets broken_, which later keeps Goodbye from sending a closure. The object owns the
 * descriptor and closes it when destroyed.
 */
#include "rpc/gate_socket.hpp"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kiv::portal {

GateSocket::GateSocket(int fd, SSL_CTX* tls) : fd_(fd), secure_(tls != nullptr) {
  if (!tls) return;
  ssl_ = SSL_new(tls);
  // secure_ stays true without an SSL object, so Handshake fails and Read and Write never fall
  // back to plain bytes.
  if (!ssl_) return;
  SSL_set_fd(ssl_, fd);
  SSL_set_accept_state(ssl_);
  // Writes return what went out, and may be repeated from another buffer
  // holding the same bytes.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

GateSocket::~GateSocket() {
  if (ssl_) SSL_free(ssl_);
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

void GateSocket::Goodbye() {
  // OpenSSL must not be asked to shut down a connection that failed.
  if (!ssl_ || !handshakeDone_ || broken_) return;
  ERR_clear_error();
  // Called once, this sends the closing notice without waiting for the peer's own.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

void GateSocket::EndWriting() {
  Goodbye();
  ::shutdown(fd_, SHUT_WR);
}

// Reads beneath TLS, so on a secure connection scratch receives raw records that OpenSSL will not
// see.
SocketResult GateSocket::Discard(char* scratch, std::size_t size) {
  std::size_t got = 0;
  return ReadPlain(scratch, size, got);
}

SocketResult GateSocket::Outcome(int returned) {
  // SSL_get_error also looks at the thread's error queue, so callers clear it before their OpenSSL
  // call; a leftover error would be taken for this one.
  int error = SSL_get_error(ssl_, returned);
  ERR_clear_error();
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return SocketResult::kWantRead;
    case SSL_ERROR_WANT_WRITE:
      return SocketResult::kWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      return SocketResult::kClosed;
    default:
      broken_ = true;
      return SocketResult::kFailed;
  }
}

SocketResult GateSocket::Handshake() {
  if (!secure_ || handshakeDone_) return SocketResult::kDone;
  if (!ssl_) return SocketResult::kFailed;
  ERR_clear_error();
  int returned = SSL_do_handshake(ssl_);
  if (returned == 1) {
    handshakeDone_ = true;
    return SocketResult::kDone;
  }
  auto outcome = Outcome(returned);
  // A client that leaves during the handshake has failed it.
  return outcome == SocketResult::kClosed ? SocketResult::kFailed : outcome;
}

SocketResult GateSocket::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (secure_) {
    if (auto shake = Handshake(); shake != SocketResult::kDone) return shake;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, data, size, &got) == 1) return SocketResult::kDone;
    return Outcome(0);
  }
  return ReadPlain(data, size, got);
}

SocketResult GateSocket::ReadPlain(char* data, std::size_t size, std::size_t& got) {
  while (true) {
    auto n = ::recv(fd_, data, size, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return SocketResult::kDone;
    }
    if (n == 0) return SocketResult::kClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::kWantRead;
    if (errno != EINTR) return SocketResult::kFailed;
  }
}

SocketResult GateSocket::Write(const char* data, std::size_t size, std::size_t& put) {
  put = 0;
  if (secure_) {
    if (auto shake = Handshake(); shake != SocketResult::kDone) return shake;
    ERR_clear_error();
    if (SSL_write_ex(ssl_, data, size, &put) == 1) return SocketResult::kDone;
    auto outcome = Outcome(0);
    // A closed peer is an orderly end for Read but leaves a write undone, so here it counts as a
    // failure.
    return outcome == SocketResult::kClosed ? SocketResult::kFailed : outcome;
  }
  while (true) {
    auto n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
      put = static_cast<std::size_t>(n);
      return SocketResult::kDone;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::kWantWrite;
    if (errno != EINTR) return SocketResult::kFailed;
  }
}

bool GateSocket::HasBuffered() const {
  // Bytes that OpenSSL has already taken off the socket no longer make it readable to a poll, so
  // they are asked for here.
  return ssl_ && (SSL_pending(ssl_) > 0 || SSL_has_pending(ssl_) == 1);
}

bool GateSocket::BytesWaiting() const {
  char byte;
  // Peeking leaves the byte in place for the next read; end of stream and an empty socket both
  // give false.
  return HasBuffered() || ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace kiv::portal
