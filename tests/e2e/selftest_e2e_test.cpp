// The whole component self-test against two databases of the reference
// portal made with the self-test fixture: in-process (the broker's local
// registry) and over HTTP (the local class is an HTTP proxy; the permission
// check is activated remotely on the test's server). The permission check
// names this computer's machine; the test routes that name to its portal.
#include <gtest/gtest.h>

#include "kiv/selftest.hpp"
#include "selftest/network_name.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

constexpr const char* kProgId = "KivPortal.KivData";
constexpr const char* kSecondServer = "selftest2";
constexpr const char* kSecondUser = "selftest";
constexpr const char* kSecondPassword = "second-test-password";

PortalFixtureOptions SelfTestPortal() {
  PortalFixtureOptions options;
  options.fixture = portal::Fixture::SelfTest;
  options.name = "selftest";
  return options;
}

class SelfTestEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  SelfTestEndToEnd() {
    portal.AddDatabase(kSecondServer, portal::Fixture::SelfTest);
    portal::SetPassword(portal.Stores(), kSecondServer, kSecondUser, kSecondPassword,
                        portal::HashCost::Minimum);
    ComponentTestSettings settings;
    settings.testServer = portal.Name();
    settings.adminUser = PortalFixture::kAdminUser;
    settings.adminPassword = PortalFixture::kAdminPassword;
    settings.wrongUser = "nobody";
    settings.secondServer = kSecondServer;
    settings.secondUser = kSecondUser;
    settings.secondPassword = kSecondPassword;
    test->Settings(settings);

    // The machine of the permission check: the local registry in-process,
    // the test's server over HTTP.
    std::string machine;
    if (GetParam()) {
      const auto address = "http://" + portal.Address();
      ObjectBroker::RegisterLocalClass(kProgId, [address] {
        auto remoting = CreateHttpRemoting();
        remoting->Timeout(10000);
        return remoting->CreateObject(kProgId, address);
      });
      machine = portal.Address();
    } else {
      portal.RegisterLocal();
    }
    Transports transports;
    transports.createDistributed = [machine](std::string_view progId, std::string_view name) {
      return ObjectBroker::CreateObject(progId, name == detail::NetworkName() ? machine : name);
    };
    test->SetTransports(transports);
  }
  ~SelfTestEndToEnd() override {
    if (GetParam()) ObjectBroker::UnregisterLocalClass(kProgId);
  }

  std::vector<bool> Outcomes() {
    auto table = test->RunTests();
    EXPECT_EQ(table->RecordCount(), 4);
    std::vector<bool> outcomes;
    for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
      outcomes.push_back(CBool(table->Value("Succeeded")));
    }
    return outcomes;
  }

  PortalFixture portal{SelfTestPortal()};
  std::shared_ptr<ComponentTest> test = ComponentTest::Create();
};

TEST_P(SelfTestEndToEnd, EveryCheckPasses) {
  EXPECT_EQ(Outcomes(), (std::vector<bool>{true, true, true, true}));
}

TEST_P(SelfTestEndToEnd, AWrongAdministratorPasswordFailsTheFirstCheckOnly) {
  auto settings = test->Settings();
  settings.adminPassword = "not-the-password";
  test->Settings(settings);
  EXPECT_EQ(Outcomes(), (std::vector<bool>{false, true, true, true}));
}

TEST_P(SelfTestEndToEnd, AnUnknownSecondServerFailsThePermissionCheck) {
  auto settings = test->Settings();
  settings.secondServer = "absent";
  test->Settings(settings);
  EXPECT_EQ(Outcomes(), (std::vector<bool>{true, true, true, false}));
}

INSTANTIATE_TEST_SUITE_P(Transports, SelfTestEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Http" : "InProcess";
                         });

}  // namespace
}  // namespace kiv::testing
