// The HTTP proxy against an RpcServer serving the scripted fake: by-reference
// write-back, tables, error propagation, time-outs, network failures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "support/tables.hpp"
#include "support/wire_tables.hpp"
#include "transport/http_channel.hpp"
#include "unit/transport/rpc_test_server.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

using testing::ExpectSameTable;
using testing::FakePortalService;
using testing::MakeTable;
using testing::Raised;
using testing::RaisedError;

// Runs the client proxy over HTTP against a server that hands each call to a scripted fake, then
// compares the caller's variables with what the fake wrote into its argument vector. The fixture
// tests share one pattern: script the fake, call through the proxy, then check the outputs and, in
// some, the arguments the fake recorded. Each of them gets a fresh server, remoting object and
// proxy. The other tests build their own, because they need a server that answers wrongly, no
// server at all, or one remoting object used from several threads.
class RpcProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy = remoting->CreateObject("KivPortal.KivData", server.Address());
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may dereference proxy
    // unchecked.
    ASSERT_NE(proxy, nullptr);
  }

  // Members are destroyed in reverse order: the proxy goes first and the server last, so the
  // server outlives everything that may talk to it.
  testing::RpcTestServer server;
  std::shared_ptr<RemotingObject> remoting = CreateHttpRemoting();
  PortalServicePtr proxy;
};

TEST_F(RpcProxyTest, InOutArgumentsAreWrittenBack) {
  // The non-ASCII letter and the Null must both survive the trip through JSON.
  auto table = MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                         {{Variant(1), Variant("Pumpe Süd")}, {Variant(2), Variant::Null()}});
  // Arguments are addressed by position: 0 is cs, 1 the type, 2 the id. The handler changes 0 and
  // 2, which the caller passed as variables.
  server.fake->On("Elements", [&](std::vector<Variant>& args) {
    args[0] = Variant("srv,new,0,");
    args[2] = Variant(99);
    return Variant(ObjectPtr(table));
  });
  std::string cs = "srv,user,0,secret";
  std::int32_t id = -1;
  auto answer = proxy->Elements(cs, 0, id);
  EXPECT_EQ(cs, "srv,new,0,");
  EXPECT_EQ(id, 99);
  ASSERT_NE(answer, nullptr);
  ExpectSameTable(*table, *answer);
  auto calls = server.fake->CallsTo("Elements");
  ASSERT_EQ(calls.size(), 1u);
  // The record shows the arguments as they arrived: the handler has since overwritten 0 and 2, yet
  // the old string and -1 are expected here.
  EXPECT_EQ(calls[0].args,
            (std::vector<Variant>{Variant("srv,user,0,secret"), Variant(0), Variant(-1)}));
}

// An answer may change only the call's own arguments: a by-reference
// position at or past their number is refused, and nothing is written back.
TEST(RpcProxyAnswers, ByReferencePositionsPastTheArgumentsAreRefused) {
  // In the third row position 2 would be fine alone, but position 3 spoils the answer. As id must
  // then still be -1, the positions have to be checked before the first one is written.
  const std::pair<const char*, bool> cases[] = {{R"({"2":7})", true},
                                                {R"({"3":7})", false},
                                                {R"({"2":7,"3":7})", false},
                                                {R"({"999999999":7})", false}};
  for (const auto& [byref, accepted] : cases) {
    testing::ScriptedHttpServer hostile([byref = std::string(byref)](const std::string& request) {
      // The reply echoes the request's id as JSON text, so that the byref member is the only part
      // the proxy can object to.
      auto id = wire::ParseJson(request)["id"].dump();
      return testing::ScriptedHttpServer::Reply{
          200, "application/json",
          R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"value":null,"byref":)" + byref + "}}"};
    });
    ASSERT_TRUE(hostile.Running()) << "the server did not start within 10 s";
    auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", hostile.Address());
    std::string cs = "srv,user,0,secret";
    std::int32_t id = -1;
    // Elements(cs, type, id) has three arguments: positions 0 to 2.
    auto raised = RaisedError([&] { proxy->Elements(cs, 0, id); });
    // A default Raised stands for a call that threw nothing.
    if (accepted) {
      EXPECT_EQ(raised, Raised{}) << byref;
      EXPECT_EQ(id, 7) << byref;
    } else {
      EXPECT_EQ(raised, (Raised{transport::kErrInvalidResponse, "KivClient.HttpRemoting",
                                "The server returned an invalid or unrecognized response"}))
          << byref;
      EXPECT_EQ(id, -1) << byref;
    }
    // No row names position 0, so cs keeps its value whether the answer is accepted or refused.
    EXPECT_EQ(cs, "srv,user,0,secret") << byref;
  }
}

TEST_F(RpcProxyTest, GetItemOutputsAndSaveItemListsTravelBack) {
  auto level = MakeTable({{"ItemID", adInteger, 4}}, {{Variant(5)}});
  server.fake->On("GetItem", [&](std::vector<Variant>& args) {
    // Positions 0 and 1 are cs and itemId; everything after them is an output table, and each one
    // must come back non-null.
    for (std::size_t i = 2; i < args.size(); ++i) args[i] = Variant(ObjectPtr(level));
    return Variant(true);
  });
  std::string cs = "cs";
  std::int32_t itemId = -1;
  ItemOutputs outputs;
  EXPECT_EQ(proxy->GetItem(cs, itemId, outputs), Variant(true));
  for (const auto& output : outputs) {
    ASSERT_NE(output, nullptr);
    ExpectSameTable(*level, *output);
  }

  server.fake->On("SaveItem", [](std::vector<Variant>& args) {
    // Positions follow the parameter list of the call below: 1 is newId, 8 attributes, 11
    // attributeIds.
    args[1] = Variant(42);
    args[8] = Variant(VariantArray{Variant("changed")});
    args[11] = Variant(VariantArray{Variant(7), Variant(8)});
    return Variant(true);
  });
  std::int32_t newId = 0;
  std::int32_t icon = 3;
  std::string name = "N";
  std::string description = "D";
  TextList itemPermissions{"p1"}, attributes{"a1", "a2"}, parameters, attributePermissions;
  Variant attributeIds;
  proxy->SaveItem(cs, newId, -1, 32, icon, name, description, itemPermissions, attributes,
                  parameters, attributePermissions, attributeIds);
  EXPECT_EQ(newId, 42);
  // Two entries went out and one came back: the written-back list replaces the caller's list and
  // is not merged into it.
  EXPECT_EQ(attributes, TextList{"changed"});
  EXPECT_EQ(attributeIds, Variant(VariantArray{Variant(7), Variant(8)}));
  auto sent = server.fake->CallsTo("SaveItem").at(0).args;
  EXPECT_EQ(sent[3], Variant(std::int16_t{32}));
  // Still the two entries that were sent, although the handler put another array in this position.
  EXPECT_EQ(sent[8], Variant(VariantArray{Variant("a1"), Variant("a2")}));
}

TEST_F(RpcProxyTest, DataRequestReturnsArrayOfTablesAndNewRequestTable) {
  auto request = MakeTable({{"AttribID", adInteger, 4}, {"ArrayIndex", adInteger, 4}},
                           {{Variant(10), Variant::Null()}});
  // Differs from the request table only in ArrayIndex, Null against 1, so the comparison below can
  // tell which of the two tables came back.
  auto handedBack = MakeTable({{"AttribID", adInteger, 4}, {"ArrayIndex", adInteger, 4}},
                              {{Variant(10), Variant(1)}});
  auto series = MakeTable({{"DateTime", adDate, 8}, {"Value", adDouble, 8}},
                          {{Variant(Date(38291.5)), Variant(1.25)}});
  server.fake->On("DataRequest", [&](std::vector<Variant>& args) {
    args[2] = Variant(ObjectPtr(handedBack));
    return Variant(VariantArray{Variant(), Variant(ObjectPtr(series))});
  });
  std::string cs = "cs";
  // A second handle on the request table. The write-back must point it at a new table and leave
  // the old one alone, since request is compared again at the end.
  auto table = request;
  auto result = proxy->DataRequest(cs, false, table);
  ASSERT_NE(table, nullptr);
  ExpectSameTable(*handedBack, *table);
  const auto& array = *result.Get<VariantArray>();
  ASSERT_EQ(array.size(), 2u);
  EXPECT_TRUE(array[0].IsEmpty());
  ExpectSameTable(*series, *array[1].As<Recordset>());
  auto sent = server.fake->CallsTo("DataRequest").at(0).args;
  EXPECT_EQ(sent[1], Variant(false));
  ExpectSameTable(*request, *sent[2].As<Recordset>());
}

TEST_F(RpcProxyTest, PortalErrorsKeepNumberSourceDescription) {
  server.fake->On("TestConnection",
                  FakePortalService::Throws(-2147217843, "KivPortal.KivData", "Login failed\nx"));
  std::string cs = "cs";
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{-2147217843, "KivPortal.KivData", "Login failed\nx"}));
}

TEST_F(RpcProxyTest, TimeoutChangedAfterCreationAppliesToTheNextCall) {
  server.fake->Queue("TestConnection", [](std::vector<Variant>&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return Variant(true);
  });
  // The proxy was created in SetUp, before this change, so it has to look up the time-out at each
  // call. The handler's 400 ms are well past the 100 ms allowed.
  remoting->Timeout(100);
  EXPECT_EQ(remoting->Timeout(), 100);
  std::string cs = "cs";
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{transport::kErrTimeout, "KivClient.HttpRemoting", "The operation timed out"}));
  // The first handler may still be asleep when the next call starts; the long limit leaves time
  // for it to end.
  remoting->Timeout(30000);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  EXPECT_EQ(proxy->TestConnection(cs), Variant(true));
}

TEST(RpcProxyNetwork, UnreachableServerFailsTheFirstCallWith462) {
  auto remoting = CreateHttpRemoting();
  // Creating the object does not contact the server, so it succeeds even though nobody listens on
  // the port. The error comes with the first method call.
  auto proxy = remoting->CreateObject("KivPortal.KivData",
                                      "http://127.0.0.1:" + std::to_string(testing::ClosedPort()));
  ASSERT_NE(proxy, nullptr);
  std::string cs = "srv,user,0,secret";
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{462, "KivClient.HttpRemoting",
                    "The remote server machine does not exist or is unavailable"}));
}

TEST(RpcProxyNetwork, AddressesThatAreNoHttpAddressGiveNoObject) {
  auto remoting = CreateHttpRemoting();
  EXPECT_EQ(remoting->Timeout(), 30000);
  // A bad address gives a null object and no exception, unlike the unknown class below, which
  // raises 463. Ports must lie in 1 to 65535, and user names, paths and queries are refused.
  for (const char* address :
       {"", "127.0.0.1", "ftp://host", "http://", "http://a b", "http://u@host", "http://host/path",
        "http://host:0", "http://host:65536", "http://host:80x", "http://host?x=1", "http://[::1",
        "https://", "https://u@host", "https://host/path", "http:/host", "https:host",
        "httpx://host", "http://https://host"}) {
    EXPECT_EQ(remoting->CreateObject("KivPortal.KivData", address), nullptr) << address;
  }
  // Scheme and class name are matched without regard to case, and a lone slash at the end is
  // allowed although a path is not.
  EXPECT_NE(remoting->CreateObject("kivportal.kivdata", "HTTP://host:8417/"), nullptr);
  EXPECT_NE(remoting->CreateObject("KivPortal.KivData", "http://[::1]:1"), nullptr);
  EXPECT_NE(remoting->CreateObject("KivPortal.KivData", "HTTPS://host:8417/"), nullptr);
  EXPECT_EQ(RaisedError([&] { remoting->CreateObject("Other.Class", "http://host"); }),
            (Raised{463, "KivClient.HttpRemoting", "Class not registered on local machine"}));
}

TEST(RpcProxyNetwork, ProxiesOnSeveralThreadsAtOnce) {
  testing::RpcTestServer server;
  server.fake->On("Elements", FakePortalService::WritesBack(2, Variant(7)));
  auto remoting = CreateHttpRemoting();
  constexpr int kThreads = 8;
  constexpr int kCalls = 20;
  // One int per thread: the threads write to distinct elements, so no lock is needed, and the main
  // thread reads them only after the joins.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The remoting object is shared by all the threads, while each has a proxy of its own.
      auto proxy = remoting->CreateObject("KivPortal.KivData", server.Address());
      for (int i = 0; i < kCalls; ++i) {
        std::string cs = "cs";
        std::int32_t id = -1;
        proxy->Elements(cs, 0, id);
        if (id == 7) ++ok[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], kCalls);
}

}  // namespace
}  // namespace kiv
