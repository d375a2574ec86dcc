#include "rpc/rpc_handler.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "kiv/recordset.hpp"
#include "wire/call_context.hpp"
#include "wire/connection_string.hpp"
#include "wire/json_reader.hpp"
#include "wire/parking.hpp"
#include "wire/portal_calls.hpp"
#include "wire/portal_dispatch.hpp"
#include "wire/row_stream.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::portal {
namespace {

using wire::Json;

detail::ErrorInfo ServerError(std::int32_t number, std::string description) {
  return {number, std::string(kSourceRpcServer), std::move(description)};
}

const wire::OperationInfo* FindOperation(std::string_view method) {
  const auto& operations = wire::PortalOperations();
  auto found = std::find_if(operations.begin(), operations.end(),
                            [&](const auto& operation) { return operation.name == method; });
  return found == operations.end() ? nullptr : &*found;
}

// The method and the caller's database and user as the raw request names
// them, before anything is checked, so that a refused request is logged with
// what it said. Only a connection string of all four fields gives a user: a
// malformed one might hold the password in any field.
void NoteCaller(const Json& message, RequestRecord& record) {
  if (!message.is_object()) return;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  record.method = method->get<std::string>();
  const auto* operation = FindOperation(record.method);
  auto params = message.find("params");
  if (!operation || params == message.end() || !params->is_array()) return;
  const auto& parameters = operation->parameters;
  for (std::size_t i = 0; i < parameters.size() && i < params->size(); ++i) {
    if (parameters[i].name != "cs" || !(*params)[i].is_string()) continue;
    if (auto fields = wire::ParseConnectionString((*params)[i].get_ref<const std::string&>())) {
      record.database = std::move(fields->server);
      record.user = std::move(fields->user);
    }
  }
}

// The rows of a table, or of the tables in an array; nullopt for no table.
std::optional<std::int64_t> TableRows(const Variant& value) {
  if (auto table = value.As<Recordset>()) {
    if (auto* streams = wire::CurrentCall().rows) {
      if (auto streamed = streams->Of(*table)) return static_cast<std::int64_t>(streamed->rows);
    }
    return std::max<std::int64_t>(0, table->RecordCount());
  }
  const auto* array = value.Get<VariantArray>();
  if (!array) return std::nullopt;
  std::optional<std::int64_t> rows;
  for (const auto& element : *array) {
    if (auto more = TableRows(element)) rows = rows.value_or(0) + *more;
  }
  return rows;
}

// The rows a call answered: its result's tables and its output tables (not
// the request and write tables that come back as they went). An operation
// that answers tables answers 0 rows when it answers none.
std::optional<std::int64_t> AnsweredRows(const wire::OperationInfo& operation, const Variant& value,
                                         const wire::Changes& byref) {
  std::optional<std::int64_t> rows;
  if (operation.result.find("Recordset") != std::string_view::npos) rows = 0;
  auto add = [&](const Variant& table) {
    if (auto more = TableRows(table)) rows = rows.value_or(0) + *more;
  };
  add(value);
  for (const auto& [position, changed] : byref) {
    if (position < operation.parameters.size() &&
        operation.parameters[position].passing == wire::Passing::kOut) {
      add(changed);
    }
  }
  return rows;
}

// One request, alone or from a batch: its answer, or nothing for a
// notification (which gets no answer, not even an error). The record gets
// what the request log tells of it.
std::optional<RpcAnswer> Answer(PortalService& service, Json message, ColumnForms forms,
                                RequestRecord& record) {
  Json id;
  bool notification = false;
  auto fail = [&](int code, const detail::ErrorInfo& error) -> std::optional<RpcAnswer> {
    record.error = error.number;
    if (notification) return std::nullopt;
    return RpcAnswer{200, wire::EncodeError(id, code, error), nullptr};
  };
  try {
    NoteCaller(message, record);
    auto request = wire::ParseRequest(std::move(message));
    wire::JsonRelease releaseParams(request.params);
    id = request.id;
    notification = request.notification;
    const auto* operation = FindOperation(request.method);
    if (!operation) {
      return fail(wire::rpc::kMethodNotFound,
                  {wire::kUnknownOperation, std::string(detail::kProgIdPortal),
                   PlatformErrorText(wire::kUnknownOperation)});
    }
    auto args = wire::DecodeParams(request.params);
    wire::ReleaseJson(request.params);
    std::vector<std::size_t> changed;
    auto value = DispatchPortalCall(service, request.method, args, &changed);
    wire::Changes byref;
    byref.reserve(changed.size());
    for (auto position : changed) byref.emplace_back(position, std::move(args[position]));
    record.rows = AnsweredRows(*operation, value, byref);
    if (notification) return std::nullopt;
    if (forms.binary) {
      return RpcAnswer{200, {}, wire::EncodeBinaryResult(id, std::move(value), std::move(byref))};
    }
    return RpcAnswer{200, wire::EncodeResult(id, value, byref, forms.texts), nullptr};
  } catch (const wire::ParkCall&) {
    throw;  // the server runs the request again later
  } catch (const wire::RequestError& e) {
    if (id.is_null()) id = e.Id();
    if (e.Code() == wire::rpc::kInvalidParams) {
      return fail(
          e.Code(),
          ServerError(ErrorNumber::kTypeMismatch,
                      ComposeErrorText(PlatformErrorText(ErrorNumber::kTypeMismatch), e.what())));
    }
    return fail(e.Code(), ServerError(e.Code(), e.what()));
  } catch (const wire::CallError& e) {
    auto code = e.Number() == wire::kUnknownOperation ? wire::rpc::kMethodNotFound
                                                      : wire::rpc::kInvalidParams;
    return fail(code, {e.Number(), e.Source(), e.Description()});
  } catch (const Error& e) {
    return fail(wire::rpc::kServiceError, {e.Number(), e.Source(), e.Description()});
  } catch (const wire::DecodeError& e) {
    return fail(wire::rpc::kInternalError,
                ServerError(ErrorNumber::kTypeMismatch,
                            ComposeErrorText("The answer cannot be sent", e.what())));
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (inner.source.empty()) inner.source = kSourceRpcServer;
    return fail(wire::rpc::kInternalError, inner);
  }
}

// Times one call and reports it to the log, if there is one.
class CallTimer {
 public:
  explicit CallTimer(const RequestLog& log) : log_(log) {
    if (!log_) return;
    record.time = std::chrono::system_clock::now();
    record.clientAddress = wire::CurrentCall().clientAddress;
    start_ = std::chrono::steady_clock::now();
  }
  void Report() {
    if (!log_) return;
    record.duration = std::chrono::steady_clock::now() - start_;
    log_(record);
  }

  RequestRecord record;

 private:
  const RequestLog& log_;
  std::chrono::steady_clock::time_point start_;
};

// An answer to the whole body, not to one of its requests.
RpcAnswer BodyError(CallTimer& call, int code, const detail::ErrorInfo& error) {
  call.record.error = error.number;
  call.Report();
  return {200, wire::EncodeError(nullptr, code, error)};
}

}  // namespace

RpcAnswer HandleRpc(PortalService& service, std::string_view body, bool columnTexts,
                    const RequestLog& log) {
  return HandleRpc(service, body, ColumnForms{columnTexts, false}, log);
}

RpcAnswer HandleRpc(PortalService& service, std::string_view body, ColumnForms forms,
                    const RequestLog& log) {
  // Reading the body counts towards a single request's time.
  CallTimer first(log);
  Json message;
  wire::JsonRelease release(message);
  try {
    message = wire::ParseBody(body);
  } catch (const wire::RequestError& e) {
    return BodyError(first, e.Code(), ServerError(e.Code(), e.what()));
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (inner.source.empty()) inner.source = kSourceRpcServer;
    return BodyError(first, wire::rpc::kInternalError, inner);
  }
  if (!message.is_array()) {
    auto answer = Answer(service, std::move(message), forms, first.record);
    first.Report();
    if (!answer) return {204, {}};
    return std::move(*answer);
  }
  // A batch: the requests in order, one after the other, each logged as a
  // call of its own; the answers (none for notifications) in one array, each
  // request released once answered.
  if (message.empty()) {
    return BodyError(first, wire::rpc::kInvalidRequest,
                     ServerError(wire::rpc::kInvalidRequest, "an empty batch"));
  }
  // The calls of a batch never park: they are answered together.
  wire::CallScope unparked({wire::CurrentCall().clientAddress, nullptr});
  std::string answers = "[";
  for (auto& request : message) {
    CallTimer call(log);
    auto answer = Answer(service, std::move(request), {forms.texts, false}, call.record);
    call.Report();
    request = nullptr;
    if (!answer) continue;
    if (answers.size() > 1) answers += ',';
    answers += answer->body;
  }
  if (answers.size() == 1) return {204, {}};
  answers += ']';
  return {200, std::move(answers)};
}

bool IsJsonContentType(std::string_view contentType) {
  auto type = contentType.substr(0, contentType.find(';'));
  constexpr std::string_view kSpace = " \t";
  auto first = type.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  type = type.substr(first, type.find_last_not_of(kSpace) - first + 1);
  constexpr std::string_view kJson = "application/json";
  return std::equal(type.begin(), type.end(), kJson.begin(), kJson.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

namespace {

// An answer refusing the request before it was read.
RpcAnswer Refusal(int status, const std::string& description) {
  return {status, wire::EncodeError(nullptr, wire::rpc::kInvalidRequest,
                                    ServerError(wire::rpc::kInvalidRequest, description))};
}

}  // namespace

RpcAnswer WrongContentTypeAnswer() {
  return Refusal(415, "Content-Type must be application/json");
}

RpcAnswer TooLargeAnswer() {
  return Refusal(413, "Request body too large");
}

RpcAnswer BusyAnswer() {
  return Refusal(503, "Server busy: too many request bodies are being received; try again later");
}

RpcAnswer WrongHostAnswer() {
  return Refusal(421, "The Host header names a host this portal does not serve");
}

}  // namespace kiv::portal
