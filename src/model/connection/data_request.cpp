// KivConnection::DataRequest: one DataRequest exchange for a collection of
// requests, framed by the DataRequestBegin and DataRequestComplete events.
// Building the request table and handing out and shaping the results are the
// requests unit's; steps other than the service call go on past a failure.
#include "core/raise.hpp"
#include "core/tolerant.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "model/requests/request_builder.hpp"
#include "model/requests/request_execution.hpp"

namespace kiv {

bool KivConnection::DataRequest(const std::shared_ptr<KivDataRequests>& DataRequests) {
  // Begin comes first, also when nothing is sent. A failed exchange with an
  // error number leaves through ReportExchangeFailure (Complete with the
  // error, then the Error event and the raise); one without a number returns
  // false with no Complete; every other path ends with the plain Complete.
  detail::Tolerant([&] { RaiseDataRequestBegin(); });
  bool ok = false;
  if (DataRequests) {
    auto& requests = *DataRequests;
    bool split = false;
    if (detail::AllRequestsHaveFormat(requests, kivFormatTimeSeries)) {
      split = detail::RequestParametersDiffer(requests);
      requests.Combine(!split);
    }
    if (detail::AllRequestsHaveFormat(requests, kivFormatTesselAlarm)) split = true;

    RecordsetPtr table;
    Variant result;
    if (detail::BuildRequestTable(requests, table)) {
      try {
        result = RequireServerObject().DataRequest(connectionString_, requests.Combine(), table);
      } catch (...) {
        auto inner = detail::CaptureInnerError();
        table = nullptr;
        ReleaseObjects(result);
        if (inner.number != 0) {
          ReportExchangeFailure(std::move(inner), kivErrDataRequestFailed, "Data request failed");
        }
        return false;
      }
    }
    detail::Tolerant(
        [&] { ok = detail::DistributeResults(result, table, requests.Combine(), requests); });
    // The requests hold their tables now; shaping may then move their rows
    // instead of copying them.
    result = Variant();
    if (ok) detail::Tolerant([&] { detail::ShapeResults(requests, split); });
  }
  detail::Tolerant([&] { RaiseDataRequestComplete(0, std::string(), std::string()); });
  return ok;
}

}  // namespace kiv
