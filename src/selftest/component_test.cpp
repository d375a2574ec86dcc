// ComponentTest: runs the checks and builds the result table.
#include "kiv/selftest.hpp"

namespace kiv {
namespace {

// One row of the check table: the two texts go into the result unchanged, and run is called on the
// ComponentTest that owns the run.
struct Check {
  const char* name;
  const char* description;
  bool (ComponentTest::*run)();
};

}  // namespace

// The settings are read once, here, and then serve all checks of this object. An unreadable file
// or a malformed line raises an error out of Create, so no half-configured test is returned.
std::shared_ptr<ComponentTest> ComponentTest::Create() {
  auto test = std::make_shared<ComponentTest>(Token{});
  test->Settings(LoadComponentTestSettings());
  return test;
}

ComponentTest::ComponentTest(Token) {}

// Runs the checks in table order and returns one row for each, passed or not. A new check needs an
// entry in kChecks and must turn its own exceptions into false, since nothing here catches them
// and one that escaped would lose the whole table.
RecordsetPtr ComponentTest::RunTests() {
  static const Check kChecks[] = {
      {"TestOpenConectionWithCorrectUserNameandPassword",
       "Test Open connection for Clients with the Correct User Name and Password.",
       &ComponentTest::TestOpenConectionWithCorrectUserNameandPassword},
      {"TestOpenConectionWithWrongUserNameandPassword",
       "Test Open connection for Clients with the Wrong User Name and Password.",
       &ComponentTest::TestOpenConectionWithWrongUserNameandPassword},
      {"TestFilterStringForGivenID", "TestFilterStringForGivenID",
       &ComponentTest::TestFilterStringForGivenID},
      {"TestAddPermissionsForMatchingElementID", "Test Add Permissions For Matching ElementID",
       &ComponentTest::TestAddPermissionsForMatchingElementID},
  };

  auto table = Recordset::Create();
  table->AppendField("Name", adVarChar, 64);
  table->AppendField("Description", adVarChar, 256);
  table->AppendField("Succeeded", adBoolean);
  table->Open();
  for (const auto& check : kChecks) {
    table->AddNew();
    table->SetValue("Name", check.name);
    table->SetValue("Description", check.description);
    // The check runs while its row is still being added, and Update completes the row afterwards.
    table->SetValue("Succeeded", (this->*check.run)());
    table->Update();
  }
  return table;
}

}  // namespace kiv
