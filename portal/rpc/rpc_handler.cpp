#include "rpc/rpc_handler.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "wire/portal_calls.hpp"
#include "wire/portal_dispatch.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::portal {
namespace {

using wire::Json;

detail::ErrorInfo ServerError(std::int32_t number, std::string description) {
  return {number, std::string(kSourceRpcServer), std::move(description)};
}

bool IsOperation(std::string_view method) {
  const auto& names = PortalOperationNames();
  return std::find(names.begin(), names.end(), method) != names.end();
}

// One request, alone or from a batch: its answer, or nothing for a
// notification (which gets no answer, not even an error).
std::optional<std::string> Answer(PortalService& service, Json message, bool columnTexts) {
  Json id;
  bool notification = false;
  auto fail = [&](int code, const detail::ErrorInfo& error) -> std::optional<std::string> {
    if (notification) return std::nullopt;
    return wire::EncodeError(id, code, error);
  };
  try {
    auto request = wire::ParseRequest(std::move(message));
    id = request.id;
    notification = request.notification;
    if (!IsOperation(request.method)) {
      return fail(wire::rpc::kMethodNotFound,
                  {wire::kUnknownOperation, std::string(detail::kProgIdPortal),
                   PlatformErrorText(wire::kUnknownOperation)});
    }
    auto args = wire::DecodeParams(request.params);
    request.params = nullptr;
    std::vector<std::size_t> changed;
    auto value = DispatchPortalCall(service, request.method, args, &changed);
    if (notification) return std::nullopt;
    wire::Changes byref;
    byref.reserve(changed.size());
    for (auto position : changed) byref.emplace_back(position, std::move(args[position]));
    return wire::EncodeResult(id, value, byref, columnTexts);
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

RpcAnswer InvalidRequest(const std::string& description) {
  return {200, wire::EncodeError(nullptr, wire::rpc::kInvalidRequest,
                                 ServerError(wire::rpc::kInvalidRequest, description))};
}

}  // namespace

RpcAnswer HandleRpc(PortalService& service, std::string_view body, bool columnTexts) {
  Json message;
  try {
    message = wire::ParseBody(body);
  } catch (const wire::RequestError& e) {
    return {200, wire::EncodeError(nullptr, e.Code(), ServerError(e.Code(), e.what()))};
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (inner.source.empty()) inner.source = kSourceRpcServer;
    return {200, wire::EncodeError(nullptr, wire::rpc::kInternalError, inner)};
  }
  if (!message.is_array()) {
    auto answer = Answer(service, std::move(message), columnTexts);
    if (!answer) return {204, {}};
    return {200, std::move(*answer)};
  }
  // A batch: the requests in order, one after the other; the answers (none
  // for notifications) in one array, each request released once answered.
  if (message.empty()) return InvalidRequest("an empty batch");
  std::string answers = "[";
  for (auto& request : message) {
    auto answer = Answer(service, std::move(request), columnTexts);
    request = nullptr;
    if (!answer) continue;
    if (answers.size() > 1) answers += ',';
    answers += *answer;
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

RpcAnswer WrongContentTypeAnswer() {
  return {415, wire::EncodeError(nullptr, wire::rpc::kInvalidRequest,
                                 ServerError(wire::rpc::kInvalidRequest,
                                             "Content-Type must be application/json"))};
}

RpcAnswer TooLargeAnswer() {
  return {413,
          wire::EncodeError(nullptr, wire::rpc::kInvalidRequest,
                            ServerError(wire::rpc::kInvalidRequest, "Request body too large"))};
}

}  // namespace kiv::portal
