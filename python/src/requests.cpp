// Data request collections.
#include "kiv/requests.hpp"

#include "bind.hpp"
#include "collections.hpp"
#include "kiv/attributes.hpp"

namespace kivpy {

// Registers the parameters of a request, the single request and the collection sent in one
// exchange. A caller creates a KivDataRequests, adds attributes with their parameters, passes it
// to the connection and then reads Data.
void BindRequests(py::module_& m) {
  using kiv::KivDataParameters;
  using kiv::KivDataRequest;
  using kiv::KivDataRequests;

  py::class_<KivDataParameters, kiv::Object, std::shared_ptr<KivDataParameters>> parameters(
      m, "KivDataParameters", "The parameters of one data request, keyed by name.");
  // The factory returns a shared_ptr, matching the holder, so the object can be shared with the
  // request that uses it.
  parameters.def(py::init([] { return KivDataParameters::Create(); }));
  BindKeyed(parameters);
  // Add converts the value from Python first and then passes it on with its type. A refused
  // parameter gives None and no exception, so callers have to check the result. Index may be left
  // out and is then -1.
  parameters
      .def(
          "Add",
          [](KivDataParameters& p, const std::string& name, const py::object& value,
             kiv::kivDataType type,
             std::int32_t index) { return p.Add(name, FromPython(value), type, index); },
          py::arg("Name"), py::arg("Value"), py::arg("DataType"), py::arg("Index") = -1,
          "Adds a parameter; None when the name is taken or the value does not fit the type.")
      .def("Clear", [](KivDataParameters& p) { return ToPython(p.Clear()); })
      .def("Remove", &KivDataParameters::Remove, py::arg("Name"));

  // AttributeID and Attrib are read-only, while Data and Parameters can be replaced.
  py::class_<KivDataRequest, kiv::Object, std::shared_ptr<KivDataRequest>>(
      m, "KivDataRequest",
      "One attribute's request: its parameters and, after the exchange, its data.")
      .def(py::init([] { return KivDataRequest::Create(); }))
      .def_property_readonly("AttributeID", &KivDataRequest::AttributeID)
      .def_property_readonly("Attrib", &KivDataRequest::Attrib)
      .def_property(
          "Data", [](const KivDataRequest& r) { return r.Data(); },
          [](KivDataRequest& r, kiv::RecordsetPtr v) { r.Data(std::move(v)); })
      .def_property(
          "Parameters", [](const KivDataRequest& r) { return r.Parameters(); },
          [](KivDataRequest& r, std::shared_ptr<KivDataParameters> v) {
            // Assigning None passes an empty pointer.
            r.Parameters(std::move(v));
          });

  py::class_<KivDataRequests, kiv::Object, std::shared_ptr<KivDataRequests>> requests(
      m, "KivDataRequests",
      "Requests for several attributes made in one exchange (KivConnection.DataRequest).");
  // Combine, Data and AttributeDisplayAs belong to the whole collection; each KivDataRequest has a
  // Data of its own besides.
  requests.def(py::init([] { return KivDataRequests::Create(); }));
  BindSequence(requests);
  // requests[7] finds the request for attribute ID 7, not the seventh one; ItemByIndex(1) is the
  // first. Add without parameters passes an empty pointer, and a second Add for the same attribute
  // gives None and no new request.
  requests
      .def_property(
          "Combine", [](const KivDataRequests& r) { return r.Combine(); },
          [](KivDataRequests& r, bool v) { r.Combine(v); })
      .def_property(
          "Data", [](const KivDataRequests& r) { return r.Data(); },
          [](KivDataRequests& r, kiv::RecordsetPtr v) { r.Data(std::move(v)); })
      .def_property(
          "AttributeDisplayAs", [](const KivDataRequests& r) { return r.AttributeDisplayAs(); },
          [](KivDataRequests& r, kiv::AttribDspAsConstants v) { r.AttributeDisplayAs(v); })
      .def("Item", &KivDataRequests::Item, py::arg("AttributeID"))
      .def("__getitem__", &KivDataRequests::Item, py::arg("AttributeID"))
      .def("ItemByIndex", &KivDataRequests::ItemByIndex, py::arg("Index"),
           "1-based; None past the end.")
      .def("Add", &KivDataRequests::Add, py::arg("Attrib"), py::arg("oParameters") = py::none(),
           "Adds a request for the attribute; None when it is already requested.")
      .def("Remove", &KivDataRequests::Remove, py::arg("AttributeID"))
      .def("Clear", [](KivDataRequests& r) { return ToPython(r.Clear()); });
}

}  // namespace kivpy
