// KivConnection::DataRequest: one DataRequest exchange for a collection of
// requests, framed by the DataRequestBegin and DataRequestComplete events.
#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "requests/request_builder.hpp"
#include "requests/request_execution.hpp"

namespace kiv {

namespace {

// Steps other than the service call go on past a failure.
template <class Step>
void Absorbing(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

// Builds the request table, calls the service, then distributes and shapes the results. Only a
// failed service call raises; a missing collection or a table that cannot be built gives false
// after a normal completion event.
bool KivConnection::DataRequest(const std::shared_ptr<KivDataRequests>& DataRequests) {
  Absorbing([&] { RaiseDataRequestBegin(); });
  bool ok = false;
  if (DataRequests) {
    auto& requests = *DataRequests;
    bool split = false;
    if (detail::AllRequestsHaveFormat(requests, kivFormatTimeSeries)) {
      split = detail::RequestParametersDiffer(requests);
      // Time series are combined only if their parameters agree; this overwrites the collection's
      // Combine setting, which the call and DistributeResults read later.
      requests.Combine(!split);
    }
    // Sets split for ShapeResults only and leaves Combine as it was.
    if (detail::AllRequestsHaveFormat(requests, kivFormatTesselAlarm)) split = true;

    RecordsetPtr table;
    Variant result;
    if (detail::BuildRequestTable(requests, table)) {
      try {
        result = RequireServerObject().DataRequest(connectionString_, requests.Combine(), table);
      } catch (...) {
        auto inner = detail::CaptureInnerError();
        // Table and result are let go before any event handler runs.
        table = nullptr;
        ReleaseObjects(result);
        // An error without a number ends quietly, with neither event nor exception.
        if (inner.number == 0) return false;
        // The completion event carries the original error; the error event and the exception carry
        // the composed one.
        RaiseDataRequestComplete(inner.number, inner.description, inner.source);
        if (!service_) inner = detail::WithoutConnection("Cannot connect to server");
        const auto error = detail::Compose(kivErrDataRequestFailed, detail::kSourceConnection,
                                           "Data request failed", inner);
        RaiseError(error.number, error.description, error.source);
        detail::Raise(error);
      }
    }
    // ok stays false if distributing raises, whereas a failure in ShapeResults does not take back
    // a true.
    Absorbing([&] { ok = detail::DistributeResults(result, table, requests.Combine(), requests); });
    if (ok) Absorbing([&] { detail::ShapeResults(requests, split); });
  }
  Absorbing([&] { RaiseDataRequestComplete(0, std::string(), std::string()); });
  return ok;
}

}  // namespace kiv
