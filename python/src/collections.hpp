// The Python face shared by the library's collections: len(), Count,
// iteration over the members in order, and, for keyed collections, Item and
// [] by key (None for a miss, as the library gives no object).
#pragma once

#include <memory>
#include <vector>

#include "bind.hpp"

namespace kivpy {

template <class Collection, class... Options>
void BindSequence(py::class_<Collection, Options...>& collection) {
  collection.def("__len__", [](const Collection& c) { return c.Count(); })
      .def_property_readonly("Count", [](const Collection& c) { return c.Count(); })
      .def("__iter__", [](const Collection& c) {
        using Member = typename std::decay_t<decltype(*c.begin())>;
        std::vector<Member> members(c.begin(), c.end());
        return py::cast(std::move(members)).attr("__iter__")();
      });
}

template <class Collection, class... Options>
void BindKeyed(py::class_<Collection, Options...>& collection) {
  BindSequence(collection);
  collection
      .def(
          "Item",
          [](const Collection& c, const py::object& key) { return c.Item(FromPython(key)); },
          py::arg("key"), "The member with this name or 1-based position; None when there is none.")
      .def("__getitem__",
           [](const Collection& c, const py::object& key) { return c.Item(FromPython(key)); })
      .def("__contains__", [](const Collection& c, const py::object& key) {
        return static_cast<bool>(c.Item(FromPython(key)));
      });
}

}  // namespace kivpy
