// The RPC server against clients that hold connections: slow request heads
// neither stop normal calls nor stay open for ever, and one address cannot
// hold more than its share of connections.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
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

// A TestConnection request whose body is about bytes long.
std::string PaddedCall(std::size_t bytes) {
  return R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":[")" +
         std::string(bytes, 'x') + R"("]})";
}

TEST(ConnectionLimits, SlowBodiesHoldNoThread) {
  portal::RpcServerOptions options;
  options.threads = 2;
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  // Bodies of 256 KiB whose first 128 KiB arrive at once, the rest slowly.
  const auto body = PaddedCall(256 * 1024);
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(testing::ConnectLoopback(server.port));
    testing::SendAll(slow.back(), testing::PostHeader(body.size()) + body.substr(0, 128 * 1024));
  }
  auto first = Proxy(server);
  for (int i = 0; i < 4; ++i) {
    for (int fd : slow) testing::SendAll(fd, "x");
    std::string cs = "cs";
    EXPECT_EQ(first->TestConnection(cs), Variant(true));
    EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
  }
  // A slow body that does arrive whole is answered.
  testing::SendAll(slow[0], std::string_view(body).substr(128 * 1024 + 4));
  auto answer = testing::ReadUntilClosed(slow[0]);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
  EXPECT_NE(answer.find(R"("value":true)"), std::string::npos) << answer.substr(0, 400);
  CloseAll(slow);
}

// A request written in pieces as a client would: what comes back.
std::string Exchange(int port, const std::vector<std::string>& pieces, bool halfClose = false) {
  int fd = testing::ConnectLoopback(port);
  for (const auto& piece : pieces) {
    if (piece.empty()) {
      // Wait for the interim answer before the body.
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      char buffer[256];
      auto got = recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0 || !std::string_view(buffer, static_cast<std::size_t>(got))
                           .starts_with("HTTP/1.1 100 Continue\r\n\r\n")) {
        close(fd);
        return "no 100 Continue";
      }
      continue;
    }
    testing::SendAll(fd, piece);
  }
  if (halfClose) shutdown(fd, SHUT_WR);
  auto answer = testing::ReadUntilClosed(fd);
  close(fd);
  return answer;
}

TEST(ConnectionLimits, TheGateWaitsForEachKindOfBody) {
  portal::RpcServerOptions options;
  options.maxBodyBytes = 64 * 1024;
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  const auto body = PaddedCall(1000);
  const std::string head =
      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Connection: close\r\n";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  auto hex = [](std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof(text), "%zx", n);
    return std::string(text);
  };
  const std::string chunked = hex(10) + ";note=1\r\n" + body.substr(0, 10) + "\r\n" +
                              hex(body.size() - 10) + "\r\n" + body.substr(10) + "\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool halfClose;
    const char* status;
  };
  const Case cases[] = {
      {"length, in pieces",
       {head + length + "\r\n" + body.substr(0, 99), body.substr(99)},
       false,
       "HTTP/1.1 200"},
      {"chunked, in pieces",
       {head + "Transfer-Encoding: chunked\r\n\r\n" + chunked.substr(0, 17), chunked.substr(17)},
       false,
       "HTTP/1.1 200"},
      {"100-continue",
       {head + length + "Expect: 100-continue\r\n\r\n", "", body},
       false,
       "HTTP/1.1 200"},
      {"until the close", {head + "\r\n" + body}, true, "HTTP/1.1 200"},
      {"announced over the limit",
       {testing::PostHeader(std::size_t{1} << 30)},
       false,
       "HTTP/1.1 413"},
      {"over the limit, 100-continue",
       {head + "Content-Length: 1000000\r\nExpect: 100-continue\r\n\r\n"},
       false,
       "HTTP/1.1 413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.fake->ClearCalls();
    auto answer = Exchange(server.port, c.pieces, c.halfClose);
    EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 300);
    EXPECT_EQ(server.fake->CallsTo("TestConnection").size(),
              std::string_view(c.status) == "HTTP/1.1 200" ? 1u : 0u);
  }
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
