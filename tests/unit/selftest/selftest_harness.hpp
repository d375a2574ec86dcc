// A ComponentTest wired to a scripted portal through fake transports. By
// default the script is a test installation on which every check passes:
// the test server "st" accepts the administrator and refuses the wrong user,
// the second server "st2" accepts its user, and item 16 has the level 17, 18
// with the one permission row 9,18,2,5,31 for item 18. Tests change the
// fields below to make one check fail.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kiv/selftest.hpp"
#include "support/connection_harness.hpp"

namespace kiv::testing {

inline const std::vector<Column> kPermissionColumns = {{"PermissionID", adInteger, 4},
                                                       {"ElementID", adInteger, 4},
                                                       {"ID", adInteger, 4},
                                                       {"LoginTypeID", adInteger, 4},
                                                       {"Flags", adInteger, 4}};

inline ComponentTestSettings FakeSettings() {
  ComponentTestSettings s;
  s.testServer = "st";
  s.adminUser = "admin";
  s.adminPassword = "pw";
  s.wrongUser = "nobody";
  s.secondServer = "st2";
  s.secondUser = "user2";
  s.secondPassword = "pw2";
  return s;
}

struct SelfTestHarness {
  std::shared_ptr<FakePortalService> service = std::make_shared<FakePortalService>();
  std::set<std::string> accepted = {"st,admin,0,pw", "st2,user2,0,pw2"};
  // Items of the top level and of the level below item 16.
  std::vector<ItemRow> topLevel = {{std::int32_t{16}, "Permission Test", std::int32_t{64}}};
  std::vector<ItemRow> level16 = {{std::int32_t{17}, "Element A"}, {std::int32_t{18}, "Element B"}};
  // The fourth output of GetItem for item 16; no first output when unset.
  RecordsetPtr permissions = MakeTable(kPermissionColumns, {{9, 18, 2, 5, 31}});
  bool levelTable = true;
  std::optional<Error> distributedFailure;
  std::vector<std::string> machines;
  int remotingObjects = 0;
  std::shared_ptr<ComponentTest> test = ComponentTest::Create();

  SelfTestHarness() {
    test->Settings(FakeSettings());
    Transports transports;
    transports.newRemoting = [this] {
      ++remotingObjects;
      return std::make_shared<FakeRemoting>(service);
    };
    transports.createDistributed = [this](std::string_view, std::string_view machine) {
      machines.emplace_back(machine);
      if (distributedFailure) throw *distributedFailure;
      return PortalServicePtr(service);
    };
    test->SetTransports(std::move(transports));
  }

  // Installs the script from the fields; call after changing them.
  void Script() {
    service->On("TestConnection", [this](std::vector<Variant>& args) -> Variant {
      return accepted.count(CStr(args[0])) > 0;
    });
    ScriptTree(*service, {{-1, topLevel}, {16, level16}});
    service->On("GetItem", [this](std::vector<Variant>& args) -> Variant {
      const auto id = CLng(args[1]);
      if (id == -1) args[2] = Variant(ItemTable(topLevel));
      if (id == 16) {
        if (levelTable) args[2] = Variant(ItemTable(level16));
        args[5] = Variant(permissions);
      }
      return true;
    });
  }

  // The "Succeeded" values of the result table, in row order.
  std::vector<bool> Run() {
    Script();
    auto table = test->RunTests();
    std::vector<bool> outcomes;
    for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
      outcomes.push_back(CBool(table->Value("Succeeded")));
    }
    return outcomes;
  }
};

}  // namespace kiv::testing
