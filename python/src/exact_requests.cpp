// The package's data requests, which send exact instants and receive them:
// the parameters are resolved to UTC texts in the user's zone first, the
// request then runs with UTC as the zone of the thread that runs it, so that
// every result table arrives in UTC. Each table's instants are kept for
// to_numpy and to_pandas before the table is turned into local time.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bind.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/parameters.hpp"
#include "kiv/requests.hpp"
#include "kiv/time_zone.hpp"

namespace kivpy {
namespace {

using kiv::KivDataRequests;

// The UTC date-time text of a time given from Python (see UtcFromPython);
// a text is read as the library reads a parameter (local time, an
// expression, for an end time a daylight marker). The empty text stays empty
// (not given). ValueError for a text that gives no time.
std::string UtcText(const py::handle& value, const std::string& name) {
  if (!py::isinstance<py::str>(value)) {
    return kiv::FormatDateTimeText(kiv::Variant(UtcFromPython(value)));
  }
  const auto text = value.cast<std::string>();
  if (text.empty()) return text;
  const auto parameter =
      kiv::KivDataParameters::Create()->Add(name, kiv::Variant(text), kiv::kivTypeString);
  bool daylight = false;
  const auto resolved = kiv::RequestParameterText(*parameter, daylight);
  if (!kiv::IsDateTimeText(kiv::Variant(resolved))) {
    throw py::value_error("not a time: " + py::repr(value).cast<std::string>() +
                          " (a datetime, a date, a local date-time text or an expression such "
                          "as \"=NOW()-1\")");
  }
  return resolved;
}

// Resolves, in the user's zone, every parameter that gives a date and is not
// named in exact (whose values are UTC texts already), as the request
// builder would with the daylight flag it carries from parameter to
// parameter (and from request to request).
void ResolveInLocalTime(kiv::KivDataParameters* parameters, const std::set<std::string>& exact,
                        const std::string& endName, bool& daylight) {
  if (!parameters) return;
  for (const auto& parameter : *parameters) {
    const auto name = kiv::UCase(parameter->Name());
    if (exact.count(name) != 0) {
      // A time without a marker: read as standard time.
      if (name == endName) daylight = false;
      continue;
    }
    const auto text = kiv::RequestParameterText(*parameter, daylight);
    if (kiv::IsDateTimeText(kiv::Variant(text))) parameter->Value(kiv::Variant(text));
  }
}

// Runs a request on a worker thread whose zone is UTC (see Interruptible).
template <class F>
auto InUtc(F&& call) {
  return Interruptible([call = std::forward<F>(call)] {
    UtcOnThisThread utc;
    return call();
  });
}

// Each distinct result table with the instants of its date fields; the
// tables themselves then hold local time.
py::list Received(const std::vector<kiv::RecordsetPtr>& results) {
  std::vector<kiv::RecordsetPtr> tables;
  for (const auto& table : results) {
    if (table && std::find(tables.begin(), tables.end(), table) == tables.end()) {
      tables.push_back(table);
    }
  }
  py::list received;
  for (const auto& table : tables) received.append(WithInstants(table));
  return received;
}

// KivConnection::DataRequest, exactly: (whether results were handed out,
// [(table, instants)]).
py::tuple RequestInUtc(const std::shared_ptr<kiv::KivConnection>& connection,
                       const std::shared_ptr<KivDataRequests>& requests,
                       const std::set<std::string>& exact, const std::string& endName) {
  bool daylight = false;
  for (const auto& request : *requests) {
    ResolveInLocalTime(request->Parameters().get(), exact, endName, daylight);
  }
  const bool ok = InUtc([connection, requests] { return connection->DataRequest(requests); });
  std::vector<kiv::RecordsetPtr> results{requests->Data()};
  for (const auto& request : *requests) results.push_back(request->Data());
  return py::make_tuple(ok, Received(results));
}

// KivAttribute::RequestData, exactly: (the table or None, [(table, instants)]).
py::tuple RequestDataInUtc(const std::shared_ptr<kiv::KivAttribute>& attribute,
                           const std::shared_ptr<kiv::KivDataParameters>& parameters,
                           const std::set<std::string>& exact, const std::string& endName) {
  bool daylight = false;
  ResolveInLocalTime(parameters.get(), exact, endName, daylight);
  auto table = InUtc([attribute, parameters] { return attribute->RequestData(parameters); });
  auto received = Received({table});
  return py::make_tuple(std::move(table), std::move(received));
}

}  // namespace

py::tuple WithInstants(const kiv::RecordsetPtr& table) {
  auto instants = DateInstants(*table);
  kiv::ConvertResultTimesToLocal(table);
  return py::make_tuple(table, std::move(instants));
}

void BindExactRequests(py::module_& m) {
  m.def("_utc_text", &UtcText, py::arg("value"), py::arg("name"),
        "The UTC date-time text of a request time given from Python for the parameter name "
        "(the end time's name reads a daylight marker).");
  m.def("_request_in_utc", &RequestInUtc, py::arg("connection"), py::arg("requests"),
        py::arg("exact"), py::arg("end_name"),
        "DataRequest with exact instants (exact: the upper-case names of parameters that hold "
        "UTC texts already; end_name: the end time's name); returns (handed out, "
        "[(table, instants)]).");
  m.def("_request_data_in_utc", &RequestDataInUtc, py::arg("attribute"), py::arg("parameters"),
        py::arg("exact"), py::arg("end_name"),
        "RequestData with exact instants; returns (table or None, [(table, instants)]).");
}

}  // namespace kivpy
