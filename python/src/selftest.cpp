// The component self-test.
#include "kiv/selftest.hpp"

#include "bind.hpp"

namespace kivpy {

// Registers the settings and the test that uses them. The usual order is to fill a
// ComponentTestSettings, assign it to Settings and call RunTests.
void BindSelfTest(py::module_& m) {
  using kiv::ComponentTest;
  using kiv::ComponentTestSettings;
  // A plain value type: it has a default constructor and directly writable fields, and does not
  // derive from kiv::Object.
  py::class_<ComponentTestSettings>(m, "ComponentTestSettings",
                                    "Servers and logins the self-test checks against.")
      .def(py::init<>())
      .def_readwrite("testServer", &ComponentTestSettings::testServer)
      .def_readwrite("adminUser", &ComponentTestSettings::adminUser)
      .def_readwrite("adminPassword", &ComponentTestSettings::adminPassword)
      .def_readwrite("wrongUser", &ComponentTestSettings::wrongUser)
      .def_readwrite("secondServer", &ComponentTestSettings::secondServer)
      .def_readwrite("secondUser", &ComponentTestSettings::secondUser)
      .def_readwrite("secondPassword", &ComponentTestSettings::secondPassword);

  // Reading Settings returns a copy, so test.Settings.testServer = "x" changes only that copy;
  // change a settings object and assign it back. RunTests releases the GIL for the whole run.
  py::class_<ComponentTest, kiv::Object, std::shared_ptr<ComponentTest>>(
      m, "ComponentTest", "Checks the library against a test portal.")
      .def(py::init([] { return ComponentTest::Create(); }))
      .def_property(
          "Settings", [](const ComponentTest& t) { return t.Settings(); },
          [](ComponentTest& t, ComponentTestSettings s) { t.Settings(std::move(s)); })
      .def("RunTests", &ComponentTest::RunTests, py::call_guard<py::gil_scoped_release>(),
           "Runs the checks; a table with one row per check.");
}

}  // namespace kivpy
