// Items, attributes, parameters and properties, and their collections.
#include "bind.hpp"
#include "collections.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/paths.hpp"
#include "kiv/requests.hpp"
#include "kiv/security.hpp"

namespace kivpy {
namespace {

using Release = py::call_guard<py::gil_scoped_release>;
using kiv::KivAttribute;
using kiv::KivAttributes;
using kiv::KivItem;
using kiv::KivItems;
using kiv::KivParameter;
using kiv::KivParameters;
using kiv::KivProperties;
using kiv::KivProperty;
using ItemPtr = std::shared_ptr<KivItem>;

// A tree link of an item (Parent, FirstChild, ...) as a read-write property;
// reading may load from the portal.
template <class Get, class Set>
void LinkProperty(py::class_<KivItem, kiv::Object, ItemPtr>& item, const char* name, Get get,
                  Set set) {
  // The getter returns its pointer after the guard has gone out of scope, so pybind11 turns it
  // into a Python object, or None for an empty pointer, with the GIL held again. The setter keeps
  // the GIL throughout.
  item.def_property(
      name,
      [get](KivItem& i) {
        // A load can wait on the portal; without the release every other Python thread would stall
        // for that time.
        py::gil_scoped_release release;
        return (i.*get)();
      },
      [set](KivItem& i, const ItemPtr& value) { (i.*set)(value); });
}

// Registers KivItem and its collection KivItems. The link properties and children are added after
// the main chain, through the item variable, because they need the finished class object.
void BindItems(py::module_& m) {
  // The shared_ptr holder lets Python and the C++ tree own an item together, so a Python reference
  // keeps the item alive on its own.
  py::class_<KivItem, kiv::Object, ItemPtr> item(
      m, "KivItem",
      "An item or group of the portal's hierarchy. Parts (Attributes, Properties, Permissions, "
      "children) load from the portal on first use.");
  // Most accessors are overloaded in C++, one name for reading and writing, so small lambdas
  // choose the form. Read-only members with a single form are bound by their address.
  item.def(py::init([] { return KivItem::Create(); }))
      .def_property_readonly("AccessType", &KivItem::AccessType)
      .def_property(
          "Attributes",
          [](KivItem& i) {
            // Only C++ objects are touched while the GIL is released; the result is wrapped for
            // Python after the lambda returns.
            py::gil_scoped_release release;
            return i.Attributes();
          },
          [](KivItem& i, std::shared_ptr<KivAttributes> v) { i.Attributes(std::move(v)); })
      .def_property(
          "Description", [](const KivItem& i) { return i.Description(); },
          [](KivItem& i, std::string v) { i.Description(std::move(v)); })
      .def_property(
          "Icon", [](const KivItem& i) { return i.Icon(); },
          [](KivItem& i, std::int32_t v) { i.Icon(v); })
      .def_property(
          "ID", [](const KivItem& i) { return i.ID(); },
          [](KivItem& i, std::int32_t v) { i.ID(v); })
      .def_property_readonly("IsNew", &KivItem::IsNew)
      .def_property_readonly("IsGroup", &KivItem::IsGroup)
      .def_property(
          "Name", [](const KivItem& i) { return i.Name(); },
          [](KivItem& i, std::string v) { i.Name(std::move(v)); })
      .def_property_readonly("Path", &KivItem::Path)
      .def_property(
          "Permissions",
          [](KivItem& i) {
            // Released for the same reason as in Attributes: the first read may have to wait for
            // the portal.
            py::gil_scoped_release release;
            return i.Permissions();
          },
          [](KivItem& i, std::shared_ptr<kiv::KivPermissions> v) { i.Permissions(std::move(v)); })
      .def_property_readonly("Properties", &KivItem::Properties, Release())
      .def_property(
          "ReadOnly", [](const KivItem& i) { return i.ReadOnly(); },
          [](KivItem& i, bool v) { i.ReadOnly(v); })
      .def_property(
          "RootItem", [](const KivItem& i) { return i.RootItem(); },
          [](KivItem& i, const ItemPtr& v) { i.RootItem(v); })
      .def("Refresh", &KivItem::Refresh, Release())
      .def(
          "Save",
          [](KivItem& i, bool updateNameOnly) {
            // updateNameOnly is already a C++ bool here, so nothing in the call needs the
            // interpreter while the save runs.
            py::gil_scoped_release release;
            return i.Save(updateNameOnly);
          },
          py::arg("UpdateNameOnly") = false, "Sends the item's changes; True when saved.")
      .def("IsEdited", &KivItem::IsEdited, Release())
      .def("__repr__", [](const KivItem& i) {
        // An item with ID 12 and name Pump prints as <kivclient.KivItem 12 'Pump'>.
        return "<kivclient.KivItem " + std::to_string(i.ID()) + " '" + i.Name() + "'>";
      });
  // The casts pick one overload each. A bare &KivItem::FirstChild names both the getter and the
  // setter, and the compiler could not deduce the template arguments from it.
  LinkProperty(item, "FirstChild", static_cast<ItemPtr (KivItem::*)()>(&KivItem::FirstChild),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::FirstChild));
  LinkProperty(item, "FirstSibling", static_cast<ItemPtr (KivItem::*)()>(&KivItem::FirstSibling),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::FirstSibling));
  LinkProperty(item, "LastSibling", static_cast<ItemPtr (KivItem::*)()>(&KivItem::LastSibling),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::LastSibling));
  LinkProperty(item, "NextSibling", static_cast<ItemPtr (KivItem::*)()>(&KivItem::NextSibling),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::NextSibling));
  LinkProperty(item, "Parent", static_cast<ItemPtr (KivItem::*)()>(&KivItem::Parent),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::Parent));
  LinkProperty(item, "PreviousSibling",
               static_cast<ItemPtr (KivItem::*)()>(&KivItem::PreviousSibling),
               static_cast<void (KivItem::*)(const ItemPtr&)>(&KivItem::PreviousSibling));
  // A convenience over the link properties: it makes the whole walk in one call, so the GIL is
  // released and taken back once instead of once per child.
  item.def(
      "children",
      [](KivItem& i) {
        // Declared before the guard so that it is destroyed after it: if a load throws midway, the
        // GIL is held again before the collected pointers are dropped.
        std::vector<ItemPtr> children;
        py::gil_scoped_release release;
        // With children A, B and C the loop collects A from FirstChild, then B and C from
        // NextSibling, and stops at the empty pointer after C. An item without children gives an
        // empty list.
        for (auto child = i.FirstChild(); child; child = child->NextSibling()) {
          children.push_back(child);
        }
        // The vector leaves as plain C++ pointers; pybind11 builds the Python list from it once
        // the guard has ended.
        return children;
      },
      "The item's children in order (FirstChild, then NextSibling).");

  // No constructor is bound, so Python code cannot create this collection and has to be handed
  // one.
  py::class_<KivItems, kiv::Object, std::shared_ptr<KivItems>> items(
      m, "KivItems", "The loaded items (the items cache), keyed by ID.");
  // Square brackets and Item share one function, so items[5] means the item with ID 5, not the
  // fifth one; positions go through ItemByIndex. A call guard covers only the C++ call: arguments
  // are converted before it and the result after it.
  items.def("__len__", &KivItems::Count)
      .def_property_readonly("Count", &KivItems::Count)
      .def("Item", &KivItems::Item, py::arg("ID"), Release())
      .def("ItemByID", &KivItems::ItemByID, py::arg("ID"), Release())
      .def("ItemByIndex", &KivItems::ItemByIndex, py::arg("Index"), "1-based; None past the end.")
      .def("__getitem__", &KivItems::Item, py::arg("ID"), Release())
      .def_property_readonly("RootItem", &KivItems::RootItem, Release())
      .def("CreateNew", &KivItems::CreateNew, py::arg("sName"), py::arg("oParentItem"),
           py::arg("sDescription") = "")
      .def("CreateGroup", &KivItems::CreateGroup, py::arg("sName"), py::arg("oParentItem"),
           py::arg("sDescription") = "")
      .def("Delete", &KivItems::Delete, py::arg("lItemID"), Release())
      .def("__iter__", [](KivItems& c) {
        // Iteration works on a copy of the pointers, so items created or deleted during a Python
        // loop do not disturb it. Without __iter__, Python would fall back to calling __getitem__
        // with 0, 1, 2 and so on, which are IDs here.
        std::vector<ItemPtr> members;
        {
          // The inner block ends the release before the cast below, which creates Python objects
          // and must hold the GIL.
          py::gil_scoped_release release;
          for (const auto& member : c) members.push_back(member);
        }
        // The vector becomes a Python list and the list's own iterator is returned; that iterator
        // keeps the list alive.
        return py::cast(std::move(members)).attr("__iter__")();
      });
}

// Registers KivAttribute and then KivAttributes. Neither has a constructor: a new attribute comes
// from KivAttributes.CreateNew, which takes a base attribute and a parent item.
void BindAttributes(py::module_& m) {
  // Calls that carry the Release guard run without the GIL; the plain getters and setters keep it.
  py::class_<KivAttribute, kiv::Object, std::shared_ptr<KivAttribute>>(
      m, "KivAttribute", "A named data point of an item, with parameters and properties.")
      .def_property_readonly("AccessType", &KivAttribute::AccessType)
      .def_property(
          "BaseAttributeID", [](const KivAttribute& a) { return a.BaseAttributeID(); },
          [](KivAttribute& a, std::int32_t v) { a.BaseAttributeID(v); })
      .def_property_readonly("DataFormat", &KivAttribute::DataFormat)
      .def_property_readonly("DataType", &KivAttribute::DataType)
      .def_property(
          "Description", [](const KivAttribute& a) { return a.Description(); },
          [](KivAttribute& a, const std::string& v) { a.Description(v); })
      .def("IsEdited", &KivAttribute::IsEdited)
      .def_property_readonly("Icon", &KivAttribute::Icon)
      .def_property_readonly("ID", &KivAttribute::ID)
      .def_property_readonly("IsNew", &KivAttribute::IsNew)
      .def_property(
          "Name", [](const KivAttribute& a) { return a.Name(); },
          [](KivAttribute& a, const std::string& v) { a.Name(v); })
      .def_property_readonly("Path", &KivAttribute::Path)
      .def_property_readonly("Parameters", &KivAttribute::Parameters, Release())
      .def_property_readonly("ParentItem", &KivAttribute::ParentItem)
      .def_property_readonly("Permissions", &KivAttribute::Permissions, Release())
      .def_property_readonly("Properties", &KivAttribute::Properties, Release())
      .def(
          "RequestData",
          [](const std::shared_ptr<KivAttribute>& a,
             const std::shared_ptr<kiv::KivDataParameters>& parameters) {
            // The attribute arrives as a shared_ptr, not a reference, so that the callable can
            // hold its own copy of both pointers. They stay valid for as long as the callable
            // exists, whatever the caller drops meanwhile. None for the parameters arrives as an
            // empty pointer.
            return Interruptible([a, parameters] { return a->RequestData(parameters); });
          },
          py::arg("oRequestParameters") = py::none(),
          "The attribute's data as a Recordset (times in local time); Ctrl-C interrupts the wait.")
      .def("Save", &KivAttribute::Save, Release())
      .def(
          "WriteData",
          [](KivAttribute& a, const py::object& data) {
            // The conversion reads a Python object and so has to finish before the GIL is
            // released. The write then uses only the C++ value.
            auto value = FromPython(data);
            py::gil_scoped_release release;
            return a.WriteData(value);
          },
          py::arg("data"))
      .def_property(
          "PreferredName", [](const KivAttribute& a) { return a.PreferredName(); },
          [](KivAttribute& a, const std::string& v) { a.PreferredName(v); })
      .def("__repr__", [](const KivAttribute& a) {
        return "<kivclient.KivAttribute " + std::to_string(a.ID()) + " '" + a.Name() + "'>";
      });

  // Kept in a variable because BindSequence needs the class object before the lookups are chained
  // on.
  py::class_<KivAttributes, kiv::Object, std::shared_ptr<KivAttributes>> attributes(
      m, "KivAttributes",
      "An item's attributes, in order; found by ID (Item, []) or 1-based position (ItemByIndex).");
  BindSequence(attributes);
  // Item takes any Python object and converts it with FromPython, whereas ItemByIndex and ItemByID
  // have typed arguments. attributes[7] therefore looks up the key 7, while the first attribute by
  // position is ItemByIndex(1).
  attributes
      .def(
          "Item",
          [](const KivAttributes& c, const py::object& key) { return c.Item(FromPython(key)); },
          py::arg("key"))
      .def("__getitem__",
           [](const KivAttributes& c, const py::object& key) { return c.Item(FromPython(key)); })
      .def("ItemByIndex", &KivAttributes::ItemByIndex, py::arg("index"),
           "1-based; None past the end.")
      .def("ItemByID", &KivAttributes::ItemByID, py::arg("id"))
      .def("CreateNew", &KivAttributes::CreateNew, py::arg("baseAttribute"), py::arg("parentItem"),
           py::arg("name") = "", py::arg("description") = "", Release())
      .def("Delete", &KivAttributes::Delete, py::arg("id"));
}

// Registers two pairs, each a single value and its keyed collection. Parameters and their
// collection can be created from Python; properties and theirs cannot.
void BindParameters(py::module_& m) {
  // Value passes through ToPython when read and FromPython when assigned, so a value that
  // FromPython rejects never reaches the parameter.
  py::class_<KivParameter, kiv::Object, std::shared_ptr<KivParameter>>(
      m, "KivParameter", "A named request parameter with a data type and a value.")
      .def(py::init([] { return KivParameter::Create(); }))
      .def_property_readonly("DataType", &KivParameter::DataType)
      .def_property(
          "Index", [](const KivParameter& p) { return p.Index(); },
          [](KivParameter& p, std::int32_t v) { p.Index(v); })
      .def_property_readonly("Name", &KivParameter::Name)
      .def_property(
          "Value", [](const KivParameter& p) { return ToPython(p.Value()); },
          [](KivParameter& p, const py::object& v) { p.Value(FromPython(v)); })
      .def("__repr__",
           [](const KivParameter& p) { return "<kivclient.KivParameter '" + p.Name() + "'>"; });

  py::class_<KivParameters, kiv::Object, std::shared_ptr<KivParameters>> parameters(
      m, "KivParameters", "Parameters keyed by name (without regard to letter case).");
  parameters.def(py::init([] { return KivParameters::Create(); }));
  // The collection's shared members come from one template, used for KivProperties too, so a
  // change there affects both.
  BindKeyed(parameters);

  // Name has no setter: assigning Value changes a property's content but not the name it is found
  // by.
  py::class_<KivProperty, kiv::Object, std::shared_ptr<KivProperty>>(
      m, "KivProperty", "A named metadata value of an item or attribute.")
      .def_property_readonly("Name", &KivProperty::Name)
      .def_property(
          "Value", [](const KivProperty& p) { return ToPython(p.Value()); },
          [](KivProperty& p, const py::object& v) { p.Value(FromPython(v)); })
      .def("__repr__",
           [](const KivProperty& p) { return "<kivclient.KivProperty '" + p.Name() + "'>"; });

  py::class_<KivProperties, kiv::Object, std::shared_ptr<KivProperties>> properties(
      m, "KivProperties", "Properties keyed by name (without regard to letter case).");
  BindKeyed(properties);
}

}  // namespace

// Adds the path helper and then the three groups of classes. The helper may come first because
// pybind11 looks up the item and attribute types when the function is called, not when it is
// defined.
void BindElements(py::module_& m) {
  m.def(
      "_match_path",
      [](kiv::KivConnection& connection, const std::string& path) {
        // Declared outside the block so that the result outlives the release; the matching itself
        // may run without the GIL because path is already a C++ string.
        kiv::KivPathMatch match;
        {
          py::gil_scoped_release release;
          match = kiv::MatchPath(connection, path);
        }
        // Building a tuple creates Python objects, so it waits until the GIL is back. An empty
        // item or attribute pointer becomes None, and callers must allow for that.
        return py::make_tuple(match.names, match.matched, match.element.item,
                              match.element.attribute);
      },
      py::arg("connection"), py::arg("path"),
      "How far a path leads: (names, names found, item, attribute).");
  BindItems(m);
  BindAttributes(m);
  BindParameters(m);
}

}  // namespace kivpy
