// Distributed object creation: the local class registry and remote
// activation on a portal daemon.
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "support/raised_error.hpp"
#include "unit/transport/rpc_test_server.hpp"

namespace kiv {
namespace {

using testing::FakePortalService;
using testing::Raised;
using testing::RaisedError;
using testing::RaisedNumber;

// Holds only while nobody has the class registered, since the registry outlives a single test.
TEST(ObjectBroker, UnregisteredLocalClassIs463) {
  EXPECT_EQ(RaisedError([] { ObjectBroker::CreateObject("KivPortal.KivData"); }),
            (Raised{463, "KivClient.ObjectBroker", "Class not registered on local machine"}));
}

TEST(ObjectBroker, LocalFactoryWithoutRegardToLetterCase) {
  auto service = std::make_shared<FakePortalService>();
  // The factory hands out the same object each time, so comparing pointers below proves that this
  // factory was used.
  ObjectBroker::RegisterLocalClass("KivPortal.KivData", [service] { return service; });
  EXPECT_EQ(ObjectBroker::CreateObject("kivportal.kivdata"), service);
  // An empty machine name means the local registry, just like leaving the argument out.
  EXPECT_EQ(ObjectBroker::CreateObject("KivPortal.KivData", ""), service);
  // Removal ignores letter case too. It also leaves the registry as it was found, which the 463
  // test above needs if it runs later.
  ObjectBroker::UnregisterLocalClass("KIVPORTAL.KIVDATA");
  EXPECT_EQ(RaisedNumber([] { ObjectBroker::CreateObject("KivPortal.KivData"); }), 463);
}

TEST(ObjectBroker, RemoteActivationOnAPortalDaemon) {
  testing::RpcTestServer server;
  // Argument 0 is overwritten with "out" and the call returns true, so cs turning from "in" to
  // "out" shows that by-reference arguments travel back through the proxy.
  server.fake->On("TestConnection", FakePortalService::WritesBack(0, Variant("out"), true));
  auto proxy = ObjectBroker::CreateObject("KivPortal.KivData", server.Machine());
  ASSERT_NE(proxy, nullptr);
  std::string cs = "in";
  EXPECT_EQ(proxy->TestConnection(cs), Variant(true));
  EXPECT_EQ(cs, "out");
  // The daemon is reachable but does not offer this class, which gives the same number as an
  // unregistered local class, not the 462 of an unreachable machine.
  EXPECT_EQ(RaisedNumber([&] { ObjectBroker::CreateObject("Other.Class", server.Machine()); }),
            463);
}

TEST(ObjectBroker, UnreachableOrInvalidMachineFailsAtCreationWith462) {
  // The first name is well formed but nothing listens on its port; the others are malformed. Both
  // kinds must fail in CreateObject itself, before there is a proxy to call.
  auto closed = "127.0.0.1:" + std::to_string(testing::ClosedPort());
  for (const std::string& machine :
       {closed, std::string("http://127.0.0.1"), std::string("127.0.0.1/rpc"), std::string("a b"),
        std::string("user@127.0.0.1"), std::string("127.0.0.1:0"), std::string("127.0.0.1:http"),
        std::string("-x"), std::string(300, 'a')}) {
    EXPECT_EQ(RaisedError([&] { ObjectBroker::CreateObject("KivPortal.KivData", machine); }),
              (Raised{462, "KivClient.ObjectBroker",
                      "The remote server machine does not exist or is unavailable"}))
        << machine;
  }
}

}  // namespace
}  // namespace kiv
