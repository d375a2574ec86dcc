// One JSON-RPC exchange of the portal wire, without HTTP: a request body in
// (one request, or a batch: an array of them), the status and body to answer
// with out. Never throws but to park (below); every failure becomes a JSON-RPC error
// (docs/protocol.md lists the codes).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/portal_service.hpp"
#include "rpc/request_log.hpp"
#include "wire/binary_columns.hpp"

namespace kiv::portal {

inline constexpr std::string_view kSourceRpcServer = "KivPortal.RpcServer";

struct RpcAnswer {
  RpcAnswer() = default;
  RpcAnswer(int status, std::string body, std::shared_ptr<wire::BinaryAnswer> binary = nullptr)
      : status(status), body(std::move(body)), binary(std::move(binary)) {}
  // 204 for a notification (no "id") or a batch of only notifications: no
  // body, even on failure.
  int status = 200;
  std::string body;
  // Instead of body, an answer with binary columns, made while it is sent.
  std::shared_ptr<wire::BinaryAnswer> binary;
};

// The column forms a client announced (wire/rpc_message.hpp).
struct ColumnForms {
  bool texts = false;
  // Binary columns: a single request's result is answered with them; a
  // batch's answers carry column texts if announced.
  bool binary = false;
  // Streamed tables (wire/row_stream.hpp), with binary columns: a single
  // data request's tables go ahead of its answer as they are read.
  bool stream = false;
};

// columnTexts: the client announced that it reads column texts
// (wire/column_text.hpp); the answers' tables then carry them. With a log,
// each request (and each call of a batch) is reported once answered, with
// the client address of wire::CurrentCall(). A single call that parks
// (wire/parking.hpp, offered by wire::CurrentCall()) throws wire::ParkCall.
RpcAnswer HandleRpc(PortalService& service, std::string_view body, bool columnTexts = false,
                    const RequestLog& log = {});
RpcAnswer HandleRpc(PortalService& service, std::string_view body, ColumnForms forms,
                    const RequestLog& log = {});
// The answer to a body over the size limit (HTTP 413).
RpcAnswer TooLargeAnswer();
// The answer to a body that does not fit in the bodies being received at
// once (HTTP 503).
RpcAnswer BusyAnswer();
// The answer to a request whose Host header names a host the server does not
// serve (HTTP 421).
RpcAnswer WrongHostAnswer();

// Whether a request's Content-Type header names JSON: "application/json",
// in any case, parameters (such as a charset) allowed. Requests are refused
// otherwise, so that a cross-site form, which cannot send that type without
// the browser asking first, never reaches the service.
bool IsJsonContentType(std::string_view contentType);
// The answer to a request of another Content-Type (HTTP 415).
RpcAnswer WrongContentTypeAnswer();

}  // namespace kiv::portal
