// kivclient.Error, the library objects' common base, the Recordset and its
// fields.
#include "bind.hpp"
#include "kiv/error.hpp"
#include "kiv/object.hpp"
#include "kiv/recordset.hpp"
#include "kiv/version.hpp"

namespace kivpy {
namespace {

// The row under the cursor as a tuple.
py::tuple CurrentRow(const kiv::Recordset& table) {
  // The tuple gets its full size up front and is then filled by 0-based position: with three
  // fields, slots 0, 1 and 2.
  const auto fields = table.FieldCount();
  py::tuple row(fields);
  for (std::int32_t i = 0; i < fields; ++i) row[i] = ToPython(table.Value(i));
  return row;
}

// The rows the table shows (its filter and sort applied), from the first,
// without moving the caller's cursor.
py::list Rows(const kiv::Recordset& table) {
  py::list rows;
  // A closed table (State 0) gives an empty list without being copied or moved. Only a count of
  // exactly 0 ends here; a negative count goes on to the walk below, which relies on IsEOF alone.
  if (table.State() == 0 || table.RecordCount() == 0) return rows;
  // The moves below act on this copy's cursor, which is why a const table is enough.
  kiv::Recordset view(table);
  view.MoveFirst();
  while (!view.IsEOF()) {
    // The values are converted before the cursor moves on, so the finished list no longer depends
    // on either table. __iter__ walks such a list too: changes made to the table during a Python
    // loop do not show in that loop.
    rows.append(CurrentRow(view));
    view.MoveNext();
  }
  return rows;
}

py::list FieldNames(const kiv::Recordset& table) {
  py::list names;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
    // The cast is there to call Fields on a const table; only the field's name is read from the
    // result.
    names.append(const_cast<kiv::Recordset&>(table).Fields(i).Name());
  }
  return names;
}

}  // namespace

// The order of registration matters: pybind11 needs kiv::Object registered before Recordset can
// name it as its base. Both use a shared_ptr holder, as a base and its derived class must.
void BindCore(py::module_& m) {
  m.attr("__version__") = kiv::Version();

  // kivclient.Error carries the library error's Number, Source and
  // Description; str() gives the description. The class is never released
  // (see InitValueConversions).
  static py::handle error = py::exception<kiv::Error>(m, "Error").release();
  error.attr("__doc__") =
      "A library failure: Number, Source and Description as the library reports them.";
  // The translator is a plain function pointer and cannot capture, so it reaches the class through
  // the static handle. An exception of another type leaves the try block uncaught, and pybind11
  // then offers it to the next translator.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const kiv::Error& e) {
      py::object instance = error(e.Description());
      instance.attr("Number") = e.Number();
      instance.attr("Source") = e.Source();
      instance.attr("Description") = e.Description();
      // The finished instance is raised, not the class with a text, because Python would build a
      // new instance from those and lose the three attributes set above.
      PyErr_SetObject(error.ptr(), instance.ptr());
    }
  });

  py::class_<kiv::Object, std::shared_ptr<kiv::Object>>(m, "Object",
                                                        "Base of every library object.");

  py::class_<kiv::Field>(m, "Field", "One field of the current record.")
      .def_property_readonly("Name", &kiv::Field::Name)
      .def_property_readonly("Type", &kiv::Field::Type)
      .def_property_readonly("DefinedSize", &kiv::Field::DefinedSize)
      .def_property_readonly("Attributes", &kiv::Field::Attributes)
      .def_property(
          "Value", [](const kiv::Field& f) { return ToPython(f.Value()); },
          [](kiv::Field& f, const py::object& v) { f.Value(FromPython(v)); })
      .def_property_readonly("ActualSize", &kiv::Field::ActualSize)
      .def(
          "GetChunk", [](kiv::Field& f, std::int64_t count) { return ToPython(f.GetChunk(count)); },
          py::arg("count"))
      .def_property_readonly("Index", &kiv::Field::Index);

  // Fields hands Python a Field object of its own, while keep_alive<0, 1> keeps the table alive as
  // long as that object lives. Without it, a field kept after the last reference to its table
  // could outlive the table.
  py::class_<kiv::Recordset, kiv::Object, std::shared_ptr<kiv::Recordset>>(
      m, "Recordset",
      "A table of typed columns with a cursor. Iterating gives the rows the table shows "
      "(filter and sort applied) as tuples, without moving the cursor.")
      .def(py::init([] { return kiv::Recordset::Create(); }))
      .def("AppendField", &kiv::Recordset::AppendField, py::arg("name"), py::arg("type"),
           py::arg("definedSize") = 0, py::arg("attributes") = kiv::adFldUnspecified)
      .def("Open", &kiv::Recordset::Open)
      .def("Close", &kiv::Recordset::Close)
      .def_property_readonly("State", &kiv::Recordset::State)
      .def_property("LockType", py::overload_cast<>(&kiv::Recordset::LockType, py::const_),
                    py::overload_cast<std::int32_t>(&kiv::Recordset::LockType))
      .def_property_readonly("FieldCount", &kiv::Recordset::FieldCount)
      .def(
          "Fields", [](kiv::Recordset& t, std::int32_t i) { return t.Fields(i); },
          py::keep_alive<0, 1>(), py::arg("index"))
      .def(
          "Fields", [](kiv::Recordset& t, const std::string& name) { return t.Fields(name); },
          py::keep_alive<0, 1>(), py::arg("name"))
      .def_property_readonly("BOF", &kiv::Recordset::IsBOF)
      .def_property_readonly("EOF", &kiv::Recordset::IsEOF)
      .def("MoveFirst", &kiv::Recordset::MoveFirst)
      .def("MoveLast", &kiv::Recordset::MoveLast)
      .def("MoveNext", &kiv::Recordset::MoveNext)
      .def("MovePrevious", &kiv::Recordset::MovePrevious)
      .def_property_readonly("RecordCount", &kiv::Recordset::RecordCount)
      .def_property_readonly("AbsolutePosition", &kiv::Recordset::AbsolutePosition)
      .def(
          "Value",
          [](const kiv::Recordset& t, const py::object& field) {
            // An int is a 0-based position, anything else must convert to a string and is taken as
            // a name. Python's bool is a kind of int, so True reads position 1.
            if (py::isinstance<py::int_>(field)) return ToPython(t.Value(field.cast<int>()));
            return ToPython(t.Value(field.cast<std::string>()));
          },
          py::arg("field"), "The value of a field (by position or name) in the current record.")
      .def(
          "SetValue",
          [](kiv::Recordset& t, const py::object& field, const py::object& value) {
            // Chooses between position and name as Value does. FromPython runs before SetValue is
            // entered, so a value that cannot be converted raises and leaves the field as it was.
            if (py::isinstance<py::int_>(field)) {
              t.SetValue(field.cast<int>(), FromPython(value));
            } else {
              t.SetValue(field.cast<std::string>(), FromPython(value));
            }
          },
          py::arg("field"), py::arg("value"))
      .def("AddNew", &kiv::Recordset::AddNew)
      .def("Update", &kiv::Recordset::Update)
      .def("CancelUpdate", &kiv::Recordset::CancelUpdate)
      .def_property_readonly("EditMode", &kiv::Recordset::EditMode)
      .def_property(
          "Filter", [](const kiv::Recordset& t) { return t.Filter(); },
          [](kiv::Recordset& t, const std::string& criteria) { t.Filter(criteria); })
      .def_property(
          "Sort", [](const kiv::Recordset& t) { return t.Sort(); },
          [](kiv::Recordset& t, const std::string& columns) { t.Sort(columns); })
      .def_property_readonly("columns", &FieldNames, "The field names, in order.")
      .def("rows", &Rows, "The rows the table shows, as a list of tuples.")
      .def("__iter__", [](const kiv::Recordset& t) { return Rows(t).attr("__iter__")(); })
      .def("__len__",
           [](const kiv::Recordset& t) {
             const auto count = t.State() == 0 ? 0 : t.RecordCount();
             // Python refuses a negative length with ValueError, and list(table) asks for the
             // length too, so the stored rows are counted instead: RecordCount -1 with 5 stored
             // rows gives 5. As the class defines no __bool__, a table of length 0 is also false
             // in a condition.
             return count < 0 ? static_cast<std::int64_t>(t.StoredRowCount()) : count;
           })
      .def("__repr__", [](const kiv::Recordset& t) {
        // Shows the stored row count without looking at State or RecordCount, so the figure can
        // differ from len(): a closed table has length 0 whatever it stores.
        return "<kivclient.Recordset " + std::to_string(t.FieldCount()) + " fields, " +
               std::to_string(t.StoredRowCount()) + " rows>";
      });
}

}  // namespace kivpy
