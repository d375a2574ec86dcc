// The RPC server against clients that hold connections: slow request heads
// neither stop normal calls nor stay open for ever, and one address cannot
// hold more than its share of connections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "support/raw_http.hpp"
#include "unit/transport/rpc_test_server.hpp"

namespace kiv {
namespace {

using testing::FakePortalService;

// Connections that have sent the start of a request head and no more.
std::vector<int> StartedHeads(int port, int count) {
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    sockets.push_back(testing::ConnectLoopback(port));
    testing::SendAll(sockets.back(), "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  return sockets;
}

void CloseAll(const std::vector<int>& sockets) {
  for (int fd : sockets) close(fd);
}

PortalServicePtr Proxy(const testing::RpcTestServer& server) {
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(20'000);
  return remoting->CreateObject("KivPortal.KivData", server.Address());
}

TEST(ConnectionLimits, SlowHeadsHoldNoThread) {
  portal::RpcServerOptions options;
  options.threads = 2;
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  auto slow = StartedHeads(server.port, 16);
  // Two proxies, each on a keep-alive connection, take turns with more
  // calls than threads while the slow heads keep trickling in.
  auto first = Proxy(server);
  auto second = Proxy(server);
  for (int i = 0; i < 4; ++i) {
    for (int fd : slow) testing::SendAll(fd, "x");
    std::string cs = "cs";
    EXPECT_EQ(first->TestConnection(cs), Variant(true));
    EXPECT_EQ(second->TestConnection(cs), Variant(true));
  }
  CloseAll(slow);
}

TEST(ConnectionLimits, AHeadThatDoesNotArriveInTimeIsCutOff) {
  portal::RpcServerOptions options;
  options.headerDeadlineMs = 300;
  testing::RpcTestServer server(options);
  auto slow = StartedHeads(server.port, 1);
  // One byte every 50 ms: each restarts no clock, so the head's deadline
  // ends it long before these 4 s are up.
  bool closed = false;
  for (int i = 0; i < 80 && !closed; ++i) {
    closed = !testing::SendAll(slow[0], "x") || testing::ClosedByPeer(slow[0], 50);
  }
  EXPECT_TRUE(closed);
  CloseAll(slow);
  // A head that arrives in time is served.
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  std::string cs = "cs";
  EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
}

TEST(ConnectionLimits, OneAddressKeepsAtMostItsShare) {
  struct Case {
    const char* name;
    int perAddress;
    int total;
  };
  const Case cases[] = {{"per address", 4, 256}, {"in all", 64, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal::RpcServerOptions options;
    options.maxConnectionsPerAddress = c.perAddress;
    options.maxConnections = c.total;
    testing::RpcTestServer server(options);
    server.fake->On("TestConnection", FakePortalService::Returns(true));
    std::vector<int> idle;
    for (int i = 0; i < 6; ++i) {
      idle.push_back(testing::ConnectLoopback(server.port));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // an order of age
    }
    // The two oldest went to make room for the newer ones.
    EXPECT_TRUE(testing::ClosedByPeer(idle[0], 5000));
    EXPECT_TRUE(testing::ClosedByPeer(idle[1], 5000));
    for (int i = 2; i < 6; ++i) EXPECT_FALSE(testing::ClosedByPeer(idle[i], 100)) << i;
    // A normal call still gets in, pushing out the oldest idle connection.
    std::string cs = "cs";
    EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
    EXPECT_TRUE(testing::ClosedByPeer(idle[2], 5000));
    CloseAll(idle);
  }
}

}  // namespace
}  // namespace kiv
