// KivConnection and its event handlers.
#include "kiv/connection.hpp"

#include "bind.hpp"
#include "kiv/attributes.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/requests.hpp"
#include "kiv/security.hpp"
#include "kiv/transport.hpp"

namespace kivpy {
namespace {

using Connection = kiv::KivConnection;
using Events = Connection::Events;

// A handler slot of Events as a Python property: the setter takes a callable
// (or None to unset), the getter gives it back.
template <class Function>
void HandlerProperty(py::class_<Events>& events, const char* name, Function Events::*slot) {
  // The member pointer is captured by value, so both accessors stay valid after this function
  // returns. Function is deduced from the slot, which lets one template serve handlers of
  // different signatures.
  events.def_property(
      name,
      [slot](const Events& e) -> py::object {
        // target gives a pointer only when the slot holds exactly a Callback. An empty slot, or
        // one filled with some other C++ callable, therefore reads as None.
        if (const auto* callback = (e.*slot).template target<Callback>()) {
          return callback->Function();
        }
        return py::none();
      },
      [slot](Events& e, const py::object& function) {
        if (function.is_none()) {
          // Assigning nullptr empties the std::function. Wrapping None in a Callback instead would
          // leave a slot that looks subscribed and fails when the event is raised.
          e.*slot = nullptr;
        } else {
          // Copies of the std::function share the one Python object inside Callback, so the getter
          // returns the same object that was assigned.
          e.*slot = Callback(function);
        }
      });
}

}  // namespace

// Needs BindCore to have run on the module first: KivConnection names kiv::Object as its base, and
// pybind11 refuses a class whose base is not yet registered. The events class comes before the
// connection, whose Handlers property returns it by reference and keeps the connection alive
// meanwhile.
void BindConnection(py::module_& m) {
  py::class_<Events> events(m, "KivConnectionEvents",
                            "The connection's event handlers: assign a callable to subscribe, "
                            "None to unsubscribe. Handlers run inside the raising operation, on "
                            "the thread that runs it, with the GIL held.");
  HandlerProperty(events, "AttributeAdded", &Events::AttributeAdded);
  HandlerProperty(events, "AttributeDeleted", &Events::AttributeDeleted);
  HandlerProperty(events, "AttributeUpdated", &Events::AttributeUpdated);
  HandlerProperty(events, "DataRefreshed", &Events::DataRefreshed);
  HandlerProperty(events, "Error", &Events::Error);
  HandlerProperty(events, "ItemAdded", &Events::ItemAdded);
  HandlerProperty(events, "ItemDeleted", &Events::ItemDeleted);
  HandlerProperty(events, "ItemUpdated", &Events::ItemUpdated);
  HandlerProperty(events, "StateChanged", &Events::StateChanged);
  HandlerProperty(events, "DataRequestBegin", &Events::DataRequestBegin);
  HandlerProperty(events, "DataRequestComplete", &Events::DataRequestComplete);

  using Release = py::call_guard<py::gil_scoped_release>;
  // The shared_ptr holder lets DataRequest and OpenConnection take shared ownership of the
  // connection and pass it to a worker thread. Methods marked Release() drop the GIL while the
  // library runs, so other Python threads go on and a handler raised on any thread can take it;
  // their arguments are converted before the release and their results after the GIL is back.
  py::class_<Connection, kiv::Object, std::shared_ptr<Connection>>(
      m, "KivConnection",
      "The root object: login settings, the connection to a portal, the loaded Items, Icons and "
      "Logins, events, data requests and writes.")
      .def(py::init([] { return Connection::Create(); }))
      .def_property_readonly("Handlers", &Connection::Handlers,
                             py::return_value_policy::reference_internal)
      .def_property(
          "ConnectionString", [](const Connection& c) { return c.ConnectionString(); },
          [](Connection& c, std::string v) { c.ConnectionString(std::move(v)); })
      .def_property(
          "KivServer", [](const Connection& c) { return c.KivServer(); },
          [](Connection& c, std::string v) { c.KivServer(std::move(v)); })
      .def_property(
          "IntegratedSecurity", [](const Connection& c) { return c.IntegratedSecurity(); },
          [](Connection& c, bool v) { c.IntegratedSecurity(v); })
      .def_property(
          "LoadElementInfoOnInstance",
          [](const Connection& c) { return c.LoadElementInfoOnInstance(); },
          [](Connection& c, bool v) { c.LoadElementInfoOnInstance(v); })
      .def_property(
          "Password",
          [](const Connection&) -> py::object {
            // An AttributeError, unlike other exceptions, makes hasattr() answer False for a
            // property that can only be set.
            throw py::attribute_error("Password is write-only");
          },
          [](Connection& c, std::string v) { c.Password(std::move(v)); })
      .def_property(
          "UseHTTP", [](const Connection& c) { return c.UseHTTP(); },
          [](Connection& c, bool v) { c.UseHTTP(v); })
      .def_property(
          "SERVERNAME", [](const Connection& c) { return c.SERVERNAME(); },
          [](Connection& c, std::string v) { c.SERVERNAME(std::move(v)); })
      .def_property_readonly("State", &Connection::State)
      .def_property(
          "Timeout", [](const Connection& c) { return c.Timeout(); },
          [](Connection& c, std::int32_t v) { c.Timeout(v); })
      .def_property(
          "UserID", [](const Connection& c) { return c.UserID(); },
          [](Connection& c, std::string v) { c.UserID(std::move(v)); })
      .def_property_readonly("Icons", &Connection::Icons)
      .def_property_readonly("Items", &Connection::Items)
      .def_property_readonly("Logins", &Connection::Logins)
      .def_property_readonly("RootItem", &Connection::RootItem, Release())
      .def("CloseConnection", &Connection::CloseConnection, Release())
      .def(
          "DataRequest",
          [](const std::shared_ptr<Connection>& c,
             const std::shared_ptr<kiv::KivDataRequests>& requests) {
            // Both shared pointers are captured by copy. After Ctrl-C this function is left while
            // the worker may still be inside the library, so references to the arguments would
            // dangle.
            return Interruptible([c, requests] { return c->DataRequest(requests); });
          },
          py::arg("DataRequests"),
          "Runs the requests in one exchange and hands out the results; Ctrl-C interrupts the "
          "wait.")
      .def(
          "DataWrite",
          [](Connection& c, const std::shared_ptr<kiv::KivAttribute>& attribute,
             const py::object& data) {
            // Reading the Python object needs the GIL, so the conversion comes before the release.
            // As release is declared after value, it is destroyed first, and the GIL is held again
            // when value goes away.
            auto value = FromPython(data);
            py::gil_scoped_release release;
            // Runs on the calling thread, not through Interruptible, so nothing polls for Ctrl-C
            // during the wait.
            return c.DataWrite(attribute, value);
          },
          py::arg("Attrib"), py::arg("Data"))
      .def("GetRegisteredServers", &Connection::GetRegisteredServers, py::arg("SERVERNAME") = "",
           py::arg("InternetTimeOut") = 30000, Release())
      .def(
          "OpenConnection",
          [](const std::shared_ptr<Connection>& c, const std::string& connectionString,
             const std::string& serverName, std::int32_t timeout) {
            // The strings are copied into the lambda for the same reason as the pointers in
            // DataRequest: an interrupted wait ends the lifetime of the arguments while the worker
            // goes on using them.
            return Interruptible([c, connectionString, serverName, timeout] {
              return c->OpenConnection(connectionString, serverName, timeout);
            });
          },
          py::arg("ConnectionString") = "", py::arg("SERVERNAME") = "",
          py::arg("InternetTimeOut") = 30000)
      .def("Refresh", &Connection::Refresh, Release())
      .def(
          "UseCaFile",
          [](Connection& c, const std::string& caFile) {
            // The transports are built from this call's file alone; the path of an earlier call is
            // not carried over here.
            c.SetTransports(kiv::Transports::WithTls(kiv::TlsSettings{caFile}));
          },
          py::arg("caFile"),
          "Trusts the CA certificates of this PEM file for https:// portals, besides the "
          "system's trust store.");
}

}  // namespace kivpy
