// The RPC server against clients that hold connections: slow request heads
// and bodies neither stop normal calls nor stay open for ever, the bodies
// held at once stay within their budget, and one address cannot hold more
// than its share of connections.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kiv/transport.hpp"
#include "support/raw_http.hpp"
#include "unit/transport/rpc_test_server.hpp"
#include "wire/rpc_message.hpp"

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

// The head of a chunked request.
const std::string kChunkedHead =
    "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string Chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof(size), "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

TEST(ConnectionLimits, BodiesHeldAtOnceStayWithinTheBudget) {
  portal::RpcServerOptions options;
  options.bodyBudgetBytes = 1 << 20;
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  std::string cs = "cs";
  const auto held = PaddedCall(700 * 1024);
  const auto more = PaddedCall(500 * 1024);
  // A body of 700 KiB, half sent, is held for its whole length; calls of
  // the usual size still get through.
  int holder = testing::ConnectLoopback(server.port);
  testing::SendAll(holder, testing::PostHeader(held.size()) + held.substr(0, held.size() / 2));
  EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
  // Another 500 KiB do not fit: refused at once, whether the client sends
  // its body with the head, waits for 100 Continue, or sends it in chunks.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Case refused[] = {
      {"announced, body sent at once", {testing::PostHeader(more.size()) + more}},
      {"100-continue",
       {"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(more.size()) + "\r\nExpect: 100-continue\r\n\r\n"}},
      {"chunked", {kChunkedHead + Chunk(more) + "0\r\n\r\n"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    server.fake->ClearCalls();
    auto answer = Exchange(server.port, c.pieces);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 300);
    EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
    auto response = wire::ParseResponse(answer.substr(answer.find("\r\n\r\n") + 4), 0);
    EXPECT_EQ(response.code, wire::rpc::kInvalidRequest);
    EXPECT_EQ(response.error.description,
              "Server busy: too many request bodies are being received; try again later");
    EXPECT_TRUE(server.fake->CallsTo("TestConnection").empty());
  }
  // Once the held body's request is answered, or its client gone, its
  // share is free again.
  testing::SendAll(holder, std::string_view(held).substr(held.size() / 2));
  EXPECT_TRUE(testing::ReadUntilClosed(holder).starts_with("HTTP/1.1 200"));
  close(holder);
  EXPECT_TRUE(
      Exchange(server.port, {testing::PostHeader(more.size()) + more}).starts_with("HTTP/1.1 200"));
  holder = testing::ConnectLoopback(server.port);
  testing::SendAll(holder, testing::PostHeader(held.size()) + held.substr(0, 1000));
  EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
  close(holder);
  EXPECT_EQ(Proxy(server)->TestConnection(cs), Variant(true));
  EXPECT_TRUE(
      Exchange(server.port, {testing::PostHeader(more.size()) + more}).starts_with("HTTP/1.1 200"));
}

TEST(ConnectionLimits, ABodyHasItsDeadlinePlusOneSecondPerMiBAndNoLonger) {
  portal::RpcServerOptions options;
  options.bodyDeadlineMs = 200;
  options.maxBodyBytes = 4 << 20;
  testing::RpcTestServer server(options);
  using Clock = std::chrono::steady_clock;
  // Bodies fed a byte every 50 ms, which restarts no clock: one that
  // announces 2 MiB has 0.2 + 2 s, a chunked one, which may grow to the
  // body limit, 0.2 + 4 s.
  struct Trickle {
    const char* name;
    std::string head;
    double earliest, latest;  // seconds after the head when it must be cut off
    int fd = -1;
    std::optional<double> closedAfter;
  };
  Trickle trickles[] = {
      {"announced 2 MiB", testing::PostHeader(2 << 20), 1.6, 3.7, -1, {}},
      {"chunked", kChunkedHead + "400000\r\n", 3.6, 5.7, -1, {}},
  };
  const auto start = Clock::now();
  for (auto& t : trickles) {
    t.fd = testing::ConnectLoopback(server.port);
    testing::SendAll(t.fd, t.head);
  }
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (seconds() < 8) {
    bool open = false;
    for (auto& t : trickles) {
      if (t.closedAfter) continue;
      if (!testing::SendAll(t.fd, "x") || testing::ClosedByPeer(t.fd, 25)) {
        t.closedAfter = seconds();
      } else {
        open = true;
      }
    }
    if (!open) break;
  }
  for (auto& t : trickles) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(t.closedAfter) << "still open after 8 s";
    EXPECT_GE(*t.closedAfter, t.earliest);
    EXPECT_LE(*t.closedAfter, t.latest);
    close(t.fd);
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
