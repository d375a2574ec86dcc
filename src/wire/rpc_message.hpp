// JSON-RPC 2.0 messages of the portal wire (docs/protocol.md): requests with
// positional typed params, replies carrying the result and the by-reference
// parameters the call changed, errors carrying number, source and
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/raise.hpp"
#include "wire/binary_columns.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {

// Where a portal daemon listens unless told otherwise, and its paths.
inline constexpr int kDefaultPortalPort = 8417;
inline constexpr std::string_view kRpcPath = "/rpc";
inline constexpr std::string_view kHealthPath = "/health";

// The request header by which a client announces that it reads column texts
// (column_text.hpp) in answers: "Kiv-Columns: text". The daemon then sends
// them, and says so with the same header on the answer; without it answers
// carry plain arrays only.
inline constexpr std::string_view kColumnsHeader = "Kiv-Columns";
inline constexpr std::string_view kColumnTexts = "text";
// Whether a header value (a comma-separated list) names column texts.
bool AnnouncesColumnTexts(std::string_view headerValue);
// Whether it names form ("text", or "binary": binary_columns.hpp), letter
// case ignored.
bool AnnouncesColumnForm(std::string_view headerValue, std::string_view form);

namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// A failure raised by the service itself.
inline constexpr int kServiceError = -32000;
}  // namespace rpc

// A message that is no valid request; code is one of the rpc codes above, id
// the request's "id" when it could be read (else null).
class RequestError : public std::runtime_error {
 public:
  RequestError(int code, const std::string& message, Json id = nullptr)
      : std::runtime_error(message), code_(code), id_(std::move(id)) {}
  int Code() const { return code_; }
  const Json& Id() const { return id_; }

 private:
  int code_;
  Json id_;
};

std::string EncodeRequest(std::string_view method, const std::vector<Variant>& params,
                          std::int64_t id);

struct Request {
  std::string method;
  Json params;                // an array (or object), not decoded yet
  Json id;                    // null when absent
  bool notification = false;  // no "id" member
};

// The most values (json_reader.hpp) of one request body (a batch counts as
// one) the portal reads. A request carries tables of a few thousand rows at
// most; with about 16 bytes per value the budget bounds the memory a body can
// make its reader allocate, whatever its size, at 16 MiB.
inline constexpr std::size_t kMaxRequestValues = 1'000'000;
// An answer may be as large as the caller asked for, so the client's
// budgets grow with the bytes that actually came: what an answer may make
// the client hold is bounded by what the server had to send, never by what
// it declares. The floor is what any answer may hold (256 MiB of values).
inline constexpr std::size_t kMaxAnswerValues = 16'000'000;
// Bytes of an answer per JSON value beyond the floor: a value costs about 16
// bytes, so the parsed document holds at most twice the answer.
inline constexpr std::size_t kAnswerBytesPerValue = 8;
// Bytes of an answer per cell of its column texts (and row of a table without
// fields) beyond the floor: every cell needs one byte of text at least, and
// costs 8 bytes in its table.
inline constexpr std::size_t kAnswerBytesPerCell = 1;

struct AnswerBudget {
  std::size_t values;  // JSON values of the document
  std::size_t cells;   // cells of column texts, rows of tables without fields
};
// The budgets of an answer of this many bytes.
AnswerBudget AnswerBudgetFor(std::size_t bytes);

// The whole body: RequestError kParseError for text that is not JSON,
// kInvalidRequest ("Request too large") for more than maxValues values. The
// result is one request object, or an array of them (a batch).
Json ParseBody(std::string_view body, std::size_t maxValues = kMaxRequestValues);
// Checks one request object: RequestError kInvalidRequest for anything but
// a JSON-RPC 2.0 request, with the request's id when it could be read.
Request ParseRequest(Json message);
// RequestError kInvalidParams when a parameter is no valid wire value, and
// for named (object) params, which the operations do not take.
std::vector<Variant> DecodeParams(const Json& params);

// The by-reference arguments an answer sends back: (position, new value),
// positions ascending. Arguments not listed keep the caller's value.
using Changes = std::vector<std::pair<std::size_t, Variant>>;

// Raises DecodeError when the value or a parameter cannot be encoded.
// columnTexts: the client announced column texts (column_text.hpp), which
// then carry the number and date columns of tables.
std::string EncodeResult(const Json& id, const Variant& value, const Changes& byref,
                         bool columnTexts = false);
// The answer with binary columns (binary_columns.hpp): the head as
// EncodeResult writes it, the tables' number and date columns as blocks.
// The answer holds value and byref until it has been sent.
std::shared_ptr<BinaryAnswer> EncodeBinaryResult(const Json& id, Variant value, Changes byref);
std::string EncodeError(const Json& id, int code, const detail::ErrorInfo& error);

struct Response {
  bool failed = false;
  Variant value;
  Changes byref;
  int code = 0;             // when failed
  detail::ErrorInfo error;  // when failed; from "data", else code and message
};

// DecodeError when the body is no JSON-RPC response answering id, BudgetError
// when it holds more values or column-text cells than its budget allows:
// AnswerBudgetFor its size, or maxValues of each. A declared row count that
// the bytes received cannot hold is refused before room is made for it. The
// body is released as soon as it is read, before its values are decoded.
Response ParseResponse(std::string body, std::int64_t id);
Response ParseResponse(std::string body, std::int64_t id, std::size_t maxValues);
Response ParseResponse(std::string body, std::int64_t id, AnswerBudget budget);
// The head of an answer with binary columns: its tables' binary columns are
// filed in binary, their tables finished once the blocks are read
// (binary_answer_reader.hpp).
Response ParseResponse(std::string body, std::int64_t id, AnswerBudget budget,
                       BinaryColumns* binary);

}  // namespace kiv::wire
