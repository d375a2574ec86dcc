#include "rpc/rpc_handler.hpp"

#include <algorithm>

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

}  // namespace

RpcAnswer HandleRpc(PortalService& service, std::string_view body) {
  Json id;
  bool notification = false;
  // A notification gets no answer, not even an error.
  auto fail = [&](int code, const detail::ErrorInfo& error) -> RpcAnswer {
    if (notification) return {204, {}};
    return {200, wire::EncodeError(id, code, error)};
  };
  try {
    auto request = wire::ParseRequest(body);
    id = request.id;
    notification = request.notification;
    if (!IsOperation(request.method)) {
      return fail(wire::rpc::kMethodNotFound,
                  {wire::kUnknownOperation, std::string(detail::kProgIdPortal),
                   PlatformErrorText(wire::kUnknownOperation)});
    }
    auto args = wire::DecodeParams(request.params);
    auto value = DispatchPortalCall(service, request.method, args);
    if (notification) return {204, {}};
    return {200, wire::EncodeResult(id, value, args)};
  } catch (const wire::RequestError& e) {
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

RpcAnswer TooLargeAnswer() {
  return {413,
          wire::EncodeError(nullptr, wire::rpc::kInvalidRequest,
                            ServerError(wire::rpc::kInvalidRequest, "Request body too large"))};
}

}  // namespace kiv::portal
