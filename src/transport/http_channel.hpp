// One libcurl easy handle: HTTP requests to one server with connection
// reuse. Not thread-safe; the owner serialises calls.
//
// Failures raise kiv::Error with source kSourceHttp:
//   462          the server cannot be resolved or connected to
//   kErrTimeout  connecting or the whole exchange took longer than allowed
//   kErrAborted  the connection broke during the exchange
//   kErrInvalidResponse  the answer is larger than kMaxResponseBytes
// Texts are fixed and never contain the request (connection strings carry
// passwords).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::transport {

inline constexpr std::string_view kSourceHttp = "KivClient.HttpRemoting";
inline constexpr std::int32_t kErrTimeout = -2147012894;
inline constexpr std::int32_t kErrAborted = -2147012866;
inline constexpr std::int32_t kErrInvalidResponse = -2147012744;
inline constexpr std::size_t kMaxResponseBytes = std::size_t{1} << 30;

inline constexpr std::string_view kTextTimeout = "The operation timed out";
inline constexpr std::string_view kTextAborted =
    "The connection with the server was terminated abnormally";
inline constexpr std::string_view kTextInvalidResponse =
    "The server returned an invalid or unrecognized response";

struct HttpReply {
  long status = 0;
  std::string body;
};

class HttpChannel {
 public:
  HttpChannel();
  ~HttpChannel();
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  // POST with Content-Type application/json. timeoutMs <= 0: no limit.
  HttpReply Post(const std::string& url, std::string_view body, std::int32_t timeoutMs);
  HttpReply Get(const std::string& url, std::int32_t timeoutMs);

 private:
  HttpReply Perform(const std::string& url, std::int32_t timeoutMs);
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kiv::transport
