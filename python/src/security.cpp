// Logins and permissions.
#include "kiv/security.hpp"

#include "bind.hpp"
#include "collections.hpp"

namespace kivpy {

// Registers logins and permissions, each as an element and its collection. Logins are read-only
// here; permissions can be added, removed and given another privilege.
void BindSecurity(py::module_& m) {
  using kiv::KivLogin;
  using kiv::KivLogins;
  using kiv::KivPermission;
  using kiv::KivPermissions;
  using Release = py::call_guard<py::gil_scoped_release>;

  py::class_<KivLogin, kiv::Object, std::shared_ptr<KivLogin>>(
      m, "KivLogin", "A system login (user or group) of the portal.")
      .def_property_readonly("Description", &KivLogin::Description)
      .def_property_readonly("ID", &KivLogin::ID)
      .def_property_readonly("IsGroup", &KivLogin::IsGroup)
      .def_property_readonly("Name", &KivLogin::Name)
      .def("__repr__", [](const KivLogin& l) { return "<kivclient.KivLogin '" + l.Name() + "'>"; });

  py::class_<KivLogins, kiv::Object, std::shared_ptr<KivLogins>> logins(
      m, "KivLogins", "The portal's logins, keyed by name.");
  BindSequence(logins);
  // A missing name gives None from brackets as well as from Item, so test the result instead of
  // catching KeyError. Only Refresh releases the GIL.
  logins.def("Item", &KivLogins::Item, py::arg("loginName"), "None when there is none.")
      .def("__getitem__", &KivLogins::Item)
      .def("ItemByIndex", &KivLogins::ItemByIndex, py::arg("index"), "1-based; None past the end.")
      .def("ItemByID", &KivLogins::ItemByID, py::arg("id"))
      .def("Refresh", &KivLogins::Refresh, Release());

  // Privilege is a plain 32-bit integer, not a kivAccessFlags, so several flags combined with |
  // fit in it. Login has no setter: to give another login access, add a permission for it.
  py::class_<KivPermission, kiv::Object, std::shared_ptr<KivPermission>>(
      m, "KivPermission", "The access a login has on an item or attribute.")
      .def_property_readonly("Login", &KivPermission::Login)
      .def_property(
          "Privilege", [](const KivPermission& p) { return p.Privilege(); },
          [](KivPermission& p, std::int32_t v) { p.Privilege(v); });

  py::class_<KivPermissions, kiv::Object, std::shared_ptr<KivPermissions>> permissions(
      m, "KivPermissions", "Permissions of an element, keyed by login name.");
  BindKeyed(permissions);
  // Add finds the login by name and AddByID by number; Remove takes the name only.
  permissions.def("Add", &KivPermissions::Add, py::arg("loginName"), py::arg("access"))
      .def("AddByID", &KivPermissions::AddByID, py::arg("loginId"), py::arg("privilege"))
      .def("Remove", &KivPermissions::Remove, py::arg("loginName"));
}

}  // namespace kivpy
