// One libcurl easy handle: HTTP and HTTPS requests to one server with
// connection reuse. Not thread-safe; the owner serialises calls. HTTPS
// verifies the server's certificate and host name against the system's
// trust store and the TlsSettings' CA file.
//
// Failures raise kiv::Error with source kSourceHttp:
//   462          the server cannot be resolved or connected to
//   kErrTimeout  connecting or the whole exchange took longer than allowed
//   kErrAborted  the connection broke during the exchange
//   kErrInvalidResponse  the answer is larger than kMaxResponseBytes
//   kErrCertAuthority  the certificate was issued by no trusted authority
//   kErrCertDate  the certificate has expired or is not valid yet
//   kErrCertName  the certificate does not name the host of the URL
//   kErrSecureFailure  no secure connection (the handshake failed, the CA
//                file cannot be read, another certificate fault)
// Texts never contain the request (connection strings carry passwords).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/transport.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::transport {

inline constexpr std::string_view kSourceHttp = "KivClient.HttpRemoting";
inline constexpr std::int32_t kErrTimeout = -2147012894;
inline constexpr std::int32_t kErrAborted = -2147012866;
inline constexpr std::int32_t kErrInvalidResponse = -2147012744;
inline constexpr std::int32_t kErrCertDate = -2147012859;
inline constexpr std::int32_t kErrCertName = -2147012858;
inline constexpr std::int32_t kErrCertAuthority = -2147012851;
inline constexpr std::int32_t kErrSecureFailure = -2147012721;
inline constexpr std::size_t kMaxResponseBytes = std::size_t{1} << 30;

inline constexpr std::string_view kTextTimeout = "The operation timed out";
inline constexpr std::string_view kTextAborted =
    "The connection with the server was terminated abnormally";
inline constexpr std::string_view kTextInvalidResponse =
    "The server returned an invalid or unrecognized response";
inline constexpr std::string_view kTextCertDate =
    "The server's certificate has expired or is not valid yet";
inline constexpr std::string_view kTextCertName =
    "The server's certificate does not name the host it was reached at";
inline constexpr std::string_view kTextCertAuthority =
    "The server's certificate was issued by an authority that is not trusted";
inline constexpr std::string_view kTextSecureFailure =
    "A secure connection to the server could not be made";

// Whether number is one of the secure-connection failures above.
bool IsSecureFailure(std::int32_t number);

struct HttpReply {
  long status = 0;
  std::string body;
  // An answer with binary columns, decoded as it arrived (body stays empty).
  std::optional<wire::Response> response;
};

class HttpChannel {
 public:
  explicit HttpChannel(TlsSettings tls = {});
  ~HttpChannel();
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  // POST with Content-Type application/json. timeoutMs <= 0: no limit.
  HttpReply Post(const std::string& url, std::string_view body, std::int32_t timeoutMs);
  // The same for a JSON-RPC call of this id, announcing binary columns too:
  // an answer that carries them is decoded while it arrives, into
  // HttpReply::response. Its refusals raise wire::DecodeError (BudgetError
  // for one too large), at the first piece that shows them, which ends the
  // transfer there.
  HttpReply PostRpc(const std::string& url, std::string_view body, std::int32_t timeoutMs,
                    std::int64_t id);
  HttpReply Get(const std::string& url, std::int32_t timeoutMs);

 private:
  HttpReply Post(const std::string& url, std::string_view body, std::int32_t timeoutMs,
                 std::optional<std::int64_t> rpcId);
  HttpReply Perform(const std::string& url, std::int32_t timeoutMs,
                    std::optional<std::int64_t> rpcId = std::nullopt);
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kiv::transport
