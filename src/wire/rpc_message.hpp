// JSON-RPC 2.0 messages of the portal wire (docs/protocol.md): requests with
// positional typed params, replies carrying the result and every parameter
// after the call, errors carrying number, source and description.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/raise.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {

// Where a portal daemon listens unless told otherwise, and its paths.
inline constexpr int kDefaultPortalPort = 8417;
inline constexpr std::string_view kRpcPath = "/rpc";
inline constexpr std::string_view kHealthPath = "/health";

namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// A failure raised by the service itself.
inline constexpr int kServiceError = -32000;
}  // namespace rpc

// A body that is no valid request; code is one of the rpc codes above.
class RequestError : public std::runtime_error {
 public:
  RequestError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

std::string EncodeRequest(std::string_view method, const std::vector<Variant>& params,
                          std::int64_t id);

struct Request {
  std::string method;
  Json params;                // an array, not decoded yet
  Json id;                    // null when absent
  bool notification = false;  // no "id" member
};

// Checks the envelope: RequestError kParseError for text that is not JSON,
// kInvalidRequest for anything but a single request object (batches are not
// served).
Request ParseRequest(std::string_view body);
// RequestError kInvalidParams when a parameter is no valid wire value.
std::vector<Variant> DecodeParams(const Json& params);

// Raises DecodeError when the value or a parameter cannot be encoded.
std::string EncodeResult(const Json& id, const Variant& value, const std::vector<Variant>& byref);
std::string EncodeError(const Json& id, int code, const detail::ErrorInfo& error);

struct Response {
  bool failed = false;
  Variant value;
  std::vector<Variant> byref;
  int code = 0;             // when failed
  detail::ErrorInfo error;  // when failed; from "data", else code and message
};

// DecodeError when the body is no JSON-RPC response answering id. The body
// is released as soon as it is read, before its values are decoded.
Response ParseResponse(std::string body, std::int64_t id);

}  // namespace kiv::wire
