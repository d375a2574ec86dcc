// kiv selftest: the library's component self-test against this tool's portal.
#include "kiv/selftest.hpp"

#include <fmt/core.h>

#include "cli.hpp"
#include "output.hpp"
#include "session.hpp"

namespace kiv::cli {

// The option's target is a shared string because parsing fills it after this function has
// returned; the callback holds a second reference. Settings are captured by reference and must
// outlive the command.
Command AddSelfTest(CLI::App& app, const Settings& settings) {
  auto file = std::make_shared<std::string>();
  Command command;
  command.app = app.add_subcommand(
      "selftest", "Run the component self-test (settings: KIV_SELFTEST_* or a settings file)");
  command.app
      ->add_option("--settings", *file, "key=value settings file (default: KIV_SELFTEST_SETTINGS)")
      ->check(CLI::ExistingFile);
  command.run = [&settings, file] {
    Session session(settings);
    auto test = ComponentTest::Create();
    if (!file->empty()) test->Settings(LoadComponentTestSettings(*file));
    // Has to precede RunTests, so that the objects the test creates remotely come from this
    // session's portal.
    test->SetTransports(session.ToThisPortal());
    auto results = test->RunTests();
    bool passed = true;
    Table table("checks", {"check", "description", "result"});
    for (results->MoveFirst(); !results->IsEOF(); results->MoveNext()) {
      const bool succeeded = CBool(results->Value("Succeeded"));
      // One failed check makes the exit code kExitFailure, but the loop goes on so that the table
      // lists every result.
      passed = passed && succeeded;
      table.Add(
          {results->Value("Name"), results->Value("Description"), succeeded ? "passed" : "FAILED"});
    }
    table.Print(settings);
    return passed ? 0 : kExitFailure;
  };
  return command;
}

}  // namespace kiv::cli
