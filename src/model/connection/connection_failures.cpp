// How the connection's own operations end on a failure: the Error event
// before every raise, and the tail that data exchanges share.
#include "core/raise.hpp"
#include "kiv/connection.hpp"

namespace kiv {

void KivConnection::RaiseReported(const detail::ErrorInfo& error) {
  RaiseError(error.number, error.description, error.source);
  detail::Raise(error);
}

void KivConnection::ReportExchangeFailure(detail::ErrorInfo inner, std::int32_t number,
                                          std::string_view message) {
  RaiseDataRequestComplete(inner.number, inner.description, inner.source);
  if (inner.number == 0) return;
  if (!service_) inner = detail::WithoutConnection("Cannot connect to server");
  RaiseReported(detail::Compose(number, detail::kSourceConnection, message, inner));
}

}  // namespace kiv
