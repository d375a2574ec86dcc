// Where an HTTP/1.1 request ends, found the way cpp-httplib will read it, so
// that the gate can hold a connection until its whole request has arrived
// and a worker then reads it from memory without waiting on the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::portal {

// The longest header block the gate accepts; cpp-httplib refuses longer lines.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

enum class BodyFraming {
  kNone,        // no body: a method without one, or Content-Length 0
  kLength,      // Content-Length bytes
  kChunked,     // Transfer-Encoding: chunked, up to the last chunk and trailers
  kUntilClose,  // a method with a body but neither header: until the client closes
};

struct RequestHead {
  std::size_t size = 0;  // bytes of the header block, its blank line included
  BodyFraming body = BodyFraming::kNone;
  std::uint64_t contentLength = 0;  // kLength
  bool expectContinue = false;      // "Expect: 100-continue"
  // The head is not one the gate can frame (a Content-Length that is no
  // number, two that differ): it is handed over as it is and the connection
  // closed after its answer.
  bool unframed = false;
};

// The head at the start of received, once its blank line is there; nothing
// while it is still incomplete.
std::optional<RequestHead> ReadRequestHead(std::string_view received);

// The head with its Expect header removed: the gate answers "100 Continue"
// itself before it reads the body.
std::string WithoutExpect(std::string_view head);

// Follows a chunked body as its bytes arrive: where it ends, or that it is
// malformed.
class ChunkedBodyScanner {
 public:
  // Feeds bytes that follow those fed before; returns how many of them belong
  // to the body (all of them until the end is reached).
  std::size_t Feed(std::string_view bytes);
  bool Done() const { return state_ == State::kDone; }
  bool Failed() const { return state_ == State::kFailed; }

 private:
  enum class State {
    kSize,
    kExtension,
    kSizeEnd,
    kData,
    kDataEnd,
    kDataEndLf,
    kTrailer,
    kDone,
    kFailed
  };
  State state_ = State::kSize;
  std::uint64_t left_ = 0;
  bool digits_ = false;
  std::size_t lineLength_ = 0;  // of the trailer line being read
};

}  // namespace kiv::portal
