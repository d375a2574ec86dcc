// The reference portal inside the Python process: registered with the
// object broker, so a connection without a machine name reaches it (as the
// kiv tool does with --data).
#include "bind.hpp"
#include "kiv/connection.hpp"
#include "kiv/transport.hpp"
#include "kivportal.hpp"
#include "portal_errors.hpp"

namespace kivpy {
namespace {

constexpr const char* kPortalClass = "KivPortal.KivData";

}  // namespace

void BindEmbedded(py::module_& m) {
  // The number a portal reports for a refused login; kivclient.LoginRefused
  // carries it.
  m.attr("_login_failed_number") = kiv::portal::PortalError::kLoginFailed;
  m.def(
      "_register_embedded_portal",
      [](const std::string& dataFolder) {
        auto service =
            kiv::portal::Open(kiv::portal::PortalOptions{dataFolder, kiv::portal::CurrentOsUser()});
        kiv::ObjectBroker::RegisterLocalClass(kPortalClass, [service] { return service; });
      },
      py::arg("data_folder"),
      "Serves the portal databases of a data folder in this process to connections that name "
      "no machine (UseHTTP False).");
  m.def(
      "_use_embedded_portal",
      [](kiv::KivConnection& connection) {
        // Every machine name reaches the in-process portal: it is the only
        // portal this connection knows.
        kiv::Transports transports;
        transports.createDistributed = [](std::string_view progId, std::string_view) {
          return kiv::ObjectBroker::CreateObject(progId);
        };
        connection.SetTransports(std::move(transports));
        connection.UseHTTP(false);
      },
      py::arg("connection"), "Makes the connection reach the in-process portal.");
  m.def(
      "_create_samples",
      [](const std::string& folder, const std::string& name, std::int64_t attributeId,
         std::int64_t start, std::int64_t step, std::int64_t count) {
        py::gil_scoped_release release;
        kiv::portal::CreateSamples(folder, name, attributeId, start, step, count);
      },
      py::arg("data_folder"), py::arg("name"), py::arg("attribute_id"), py::arg("start"),
      py::arg("step"), py::arg("count"),
      "Operator's bulk load for benchmarks and tests: count samples of a time series at start, "
      "start + step, ... (UTC seconds), in one transaction. Checks no login.");
  m.def(
      "_unregister_embedded_portal", [] { kiv::ObjectBroker::UnregisterLocalClass(kPortalClass); },
      "Removes the in-process portal.");
}

}  // namespace kivpy
