// The JSON-RPC server on raw bodies: error codes and data for malformed
// requests, oversized bodies, notifications, health; the headers of its
// answers and the hosts it answers for; its lifecycle; and how the proxy
// reads answers that are no JSON-RPC.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "support/raised_error.hpp"
#include "support/raw_http.hpp"
#include "transport/http_channel.hpp"
#include "unit/transport/rpc_test_server.hpp"
#include "wire/call_context.hpp"
#include "wire/rpc_message.hpp"

namespace kiv {
namespace {

using testing::FakePortalService;
using testing::Raised;
using testing::RaisedError;

// Checks the portal's HTTP server by what it sends back and by which calls reach the scripted fake
// behind it. Tests that depend on exact header lines build the request as text and read the socket
// until it closes; the others go through HttpChannel or the client proxy. In the table-driven
// tests one server takes the rows in turn, so a row also shows that the earlier ones left it
// working, and the fake's record is cleared before each row whose calls are counted. Two tests
// turn round and put the proxy before a server that answers with HTML or hangs up.
struct RawCase {
  const char* name;
  std::string body;
  long status;
  // The code of the JSON-RPC error itself; number below is the one carried for the caller to
  // raise. They agree for errors of the protocol and differ for errors of the call, as with 438
  // for an unknown method.
  int code;
  std::int32_t number;
};

TEST(RpcServer, MalformedRequestsGetJsonRpcErrorsAndTheServerGoesOn) {
  portal::RpcServerOptions options;
  // Large enough for the 3000 brackets of the nesting row to reach the parser, and small enough
  // for the 8000 characters of the oversized row to be refused with 413.
  options.maxBodyBytes = 4096;
  testing::RpcTestServer server(options);
  server.fake->On("DeleteItem", FakePortalService::Throws(-2147217900, "KivPortal.KivData", "No"));
  // An object that is no table cannot be written as JSON, so here the service call succeeds and
  // only the sending of its answer fails.
  struct NotATable : Object {};
  server.fake->On("RegisteredServers",
                  FakePortalService::Returns(Variant(ObjectPtr(std::make_shared<NotATable>()))));
  // params is pasted in as JSON text. The id is fixed at 9, the one the parsing below expects.
  auto call = [](const char* method, const char* params) {
    return std::string(R"({"jsonrpc":"2.0","id":9,"method":")") + method + R"(","params":)" +
           params + "}";
  };
  const RawCase cases[] = {
      {"not json", "{\"jsonrpc\":", 200, wire::rpc::kParseError, wire::rpc::kParseError},
      {"too deep", std::string(3000, '['), 200, wire::rpc::kParseError, wire::rpc::kParseError},
      {"batch", "[]", 200, wire::rpc::kInvalidRequest, wire::rpc::kInvalidRequest},
      {"no method", R"({"jsonrpc":"2.0","id":1})", 200, wire::rpc::kInvalidRequest,
       wire::rpc::kInvalidRequest},
      {"unknown method", call("FormatDisk", "[]"), 200, wire::rpc::kMethodNotFound, 438},
      {"too few", call("Elements", R"(["cs",0])"), 200, wire::rpc::kInvalidParams, 450},
      {"wrong type", call("Elements", R"(["cs","zero",-1])"), 200, wire::rpc::kInvalidParams, 13},
      {"bad value", call("Elements", R"(["cs",{"$t":"x"},-1])"), 200, wire::rpc::kInvalidParams,
       13},
      {"table expected", call("DataRequest", R"(["cs",true,"table"])"), 200,
       wire::rpc::kInvalidParams, 13},
      {"service error", call("DeleteItem", R"(["cs",1])"), 200, wire::rpc::kServiceError,
       -2147217900},
      {"answer cannot travel", call("RegisteredServers", "[]"), 200, wire::rpc::kInternalError, 13},
      {"oversized", call("TestConnection", ("[\"" + std::string(8000, 'x') + "\"]").c_str()), 413,
       wire::rpc::kInvalidRequest, wire::rpc::kInvalidRequest},
  };
  transport::HttpChannel channel;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = channel.Post(server.Url("/rpc"), c.body, 5000);
    EXPECT_EQ(reply.status, c.status);
    // A body that is not JSON yields no id to echo, yet its error must still be read as a failure
    // while 9 is awaited.
    auto response = wire::ParseResponse(reply.body, 9);
    ASSERT_TRUE(response.failed) << reply.body;
    EXPECT_EQ(response.code, c.code);
    EXPECT_EQ(response.error.number, c.number);
    // The rows only ask that source and description are filled in; the exact wording is checked
    // once, for the wrong argument count below.
    EXPECT_FALSE(response.error.source.empty());
    EXPECT_FALSE(response.error.description.empty());
  }
  auto wrongCount =
      wire::ParseResponse(channel.Post(server.Url("/rpc"), call("Elements", "[]"), 5000).body, 9);
  EXPECT_EQ(wrongCount.error.source, "KivPortal.KivData");
  EXPECT_EQ(wrongCount.error.description,
            "Wrong number of arguments or invalid property assignment");

  // Without an id this is a notification, which JSON-RPC leaves unanswered: the status is 204 and
  // the body empty, although the fake has no reply scripted for Icons.
  auto notification = channel.Post(server.Url("/rpc"),
                                   R"({"jsonrpc":"2.0","method":"Icons","params":["cs"]})", 5000);
  EXPECT_EQ(notification.status, 204);
  EXPECT_TRUE(notification.body.empty());

  auto health = channel.Get(server.Url("/health"), 5000);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");

  // After all the bad requests above, the same server must still serve an ordinary call.
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", server.Address());
  std::string cs = "cs";
  EXPECT_EQ(proxy->TestConnection(cs), Variant(true));
}

TEST(RpcServer, OnlyJsonBodiesReachTheService) {
  testing::RpcTestServer server;
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  const std::string body = R"({"jsonrpc":"2.0","id":9,"method":"TestConnection","params":["x"]})";
  struct Case {
    const char* header;  // the Content-Type line, or none
    int status;
  };
  // The media type must match as a whole, ignoring case, parameters and blanks at the end. A
  // longer name such as application/jsonp is refused, and so is the right name standing in a
  // parameter of another type. The plain, urlencoded and multipart types are those an HTML form
  // can send.
  const Case cases[] = {
      {"Content-Type: application/json\r\n", 200},
      {"Content-Type: application/json; charset=utf-8\r\n", 200},
      {"content-type: Application/JSON \r\n", 200},
      {"", 415},
      {"Content-Type: text/plain\r\n", 415},
      {"Content-Type: application/x-www-form-urlencoded\r\n", 415},
      {"Content-Type: multipart/form-data; boundary=x\r\n", 415},
      {"Content-Type: application/jsonp\r\n", 415},
      {"Content-Type: text/plain; type=application/json\r\n", 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    server.fake->ClearCalls();
    int fd = testing::ConnectLoopback(server.port);
    // The header text brings its own line end, so an empty string leaves the line out altogether.
    // Connection: close is needed because the answer is read until the server closes.
    testing::SendAll(fd, std::string("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n") + c.header +
                             "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body);
    auto answer = testing::ReadUntilClosed(fd);
    close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status))) << answer;
    // A refused request must not reach the service at all, whatever its body says.
    EXPECT_EQ(server.fake->CallsTo("TestConnection").size(), c.status == 200 ? 1u : 0u);
    if (c.status == 200) continue;
    // The body starts four characters after the start of the blank line that ends the headers.
    auto response = wire::ParseResponse(answer.substr(answer.find("\r\n\r\n") + 4), 0);
    EXPECT_EQ(response.code, wire::rpc::kInvalidRequest);
    EXPECT_EQ(response.error.source, "KivPortal.RpcServer");
    EXPECT_EQ(response.error.description, "Content-Type must be application/json");
  }
}

// A request written whole on a connection of its own: the answer as it
// came, up to the close.
std::string RawExchange(int port, const std::string& request) {
  int fd = testing::ConnectLoopback(port);
  testing::SendAll(fd, request);
  // Returns only when the server closes, so the request must either ask for that or be one after
  // which the server hangs up by itself.
  auto answer = testing::ReadUntilClosed(fd);
  close(fd);
  return answer;
}

// A request to path; hostLine and the other header lines end in "\r\n".
std::string Request(const std::string& method, const std::string& path, const std::string& hostLine,
                    const std::string& headers = "", const std::string& body = "") {
  // With no body this still sends Content-Length: 0, so the server knows that nothing follows.
  return method + " " + path + " HTTP/1.1\r\n" + hostLine + headers +
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // The search moves on by one character, not by the length of part, so overlapping matches count.
  // Two equal header lines in a row share the line break between them: searching CRLF A CRLF A
  // CRLF for CRLF A CRLF finds it at 0 and at 3, and a longer step would miss the second.
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RpcServer, EveryAnswerOfTheEndpointIsForNoCacheAndOnlyJson) {
  portal::RpcServerOptions options;
  // The two limits give different answers: the announced 2 MiB exceed the body limit and get 413,
  // while 200 KiB fit under it but not in the 100 KiB budget and get 503.
  options.maxBodyBytes = 1 << 20;
  options.bodyBudgetBytes = 100 * 1024;
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x"]})";
  const std::string notification = R"({"jsonrpc":"2.0","method":"TestConnection","params":["x"]})";
  // Headers only; the announced body is never sent. The server has to refuse on the length alone
  // and then close, since a server that waited for the bytes would keep the test waiting too.
  auto announcing = [&](std::size_t bytes) {
    return "POST /rpc HTTP/1.1\r\n" + host + json + "Content-Length: " + std::to_string(bytes) +
           "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"answered", Request("POST", "/rpc", host, json, call), "200"},
      {"notification", Request("POST", "/rpc", host, json, notification), "204"},
      {"not JSON", Request("POST", "/rpc", host, "Content-Type: text/plain\r\n", call), "415"},
      {"too large", announcing(2 << 20), "413"},
      {"over the budget", announcing(200 * 1024), "503"},
      {"another host", Request("POST", "/rpc", "Host: evil.example\r\n", json, call), "421"},
      {"no such method", Request("GET", "/rpc", host), "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = RawExchange(server.port, c.request);
    // The two extra characters keep the line end of the last header, so that a search pattern
    // ending in one can match there too.
    auto head = std::string_view(answer).substr(0, answer.find("\r\n\r\n") + 2);
    EXPECT_TRUE(head.starts_with(std::string("HTTP/1.1 ") + c.status)) << head;
    // Exactly one, so a header set twice fails as well as a missing one.
    EXPECT_EQ(Count(head, "\r\nCache-Control: no-store\r\n"), 1u) << head;
    EXPECT_EQ(Count(head, "\r\nX-Content-Type-Options: nosniff\r\n"), 1u) << head;
  }
}

TEST(RpcServer, OnlyRequestsForTheHostsItServesAreAnswered) {
  portal::RpcServerOptions options;
  // The star stands for exactly one label: pumps.plant.example is served, but neither
  // plant.example nor a.pumps.plant.example.
  options.publicNames = {"portal.example", "*.plant.example"};
  options.assets = {{"/", "text/plain", "viewer", {}}};
  testing::RpcTestServer server(options);
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  // gethostname need not end a cut-off name with a zero; the cleared buffer and the length one
  // short of it make sure there is one.
  char machine[256] = {};
  ASSERT_EQ(gethostname(machine, sizeof(machine) - 1), 0);
  const std::string port = ":" + std::to_string(server.port);
  struct Case {
    std::string host;  // "-": no Host header; a browser always sends a name
    bool served;
  };
  // Only the name decides: case, a dot at the end and the port are ignored, so 8417 and 443 pass
  // although the server listens elsewhere. Names that merely begin with a served one, such as
  // portal.example.evil.example, are refused.
  const Case cases[] = {
      {"127.0.0.1" + port, true},
      {"localhost" + port, true},
      {"LocalHost.", true},
      {"[::1]" + port, true},
      {"127.3.4.5:8417", true},
      {machine + port, true},
      {"portal.example", true},
      {"PORTAL.Example.:443", true},
      {"pumps.plant.example", true},
      {"-", true},
      {"", true},
      {"evil.example" + port, false},
      {"localhost.evil.example", false},
      {"portal.example.evil.example", false},
      {"plant.example", false},
      {"a.pumps.plant.example", false},
      {"[::1", false},
  };
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"TestConnection","params":["x"]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // The dash leaves the header out, while the empty name sends a Host line with nothing in it;
    // both are served.
    const std::string hostLine = c.host == "-" ? "" : "Host: " + c.host + "\r\n";
    server.fake->ClearCalls();
    auto answer = RawExchange(
        server.port, Request("POST", "/rpc", hostLine, "Content-Type: application/json\r\n", call));
    auto body = answer.substr(answer.find("\r\n\r\n") + 4);
    // The same host line is tried on a static page, because the check must cover the assets as
    // well as the calls.
    auto viewer = RawExchange(server.port, Request("GET", "/", hostLine));
    if (c.served) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
      EXPECT_EQ(server.fake->CallsTo("TestConnection").size(), 1u);
      EXPECT_TRUE(viewer.starts_with("HTTP/1.1 200")) << viewer;
      EXPECT_TRUE(viewer.ends_with("\r\n\r\nviewer")) << viewer;
    } else {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 421")) << answer;
      EXPECT_TRUE(server.fake->CallsTo("TestConnection").empty());
      auto response = wire::ParseResponse(body, 0);
      EXPECT_EQ(response.code, wire::rpc::kInvalidRequest);
      EXPECT_EQ(response.error.description,
                "The Host header names a host this portal does not serve");
      EXPECT_TRUE(viewer.starts_with("HTTP/1.1 421")) << viewer;
      EXPECT_EQ(viewer.find("viewer\n"), std::string::npos) << viewer;
    }
    // The health check answers whatever the host.
    EXPECT_TRUE(
        RawExchange(server.port, Request("GET", "/health", hostLine)).starts_with("HTTP/1.1 200"));
  }
}

TEST(RpcServer, TheServiceSeesTheClientAddress) {
  testing::RpcTestServer server;
  std::string seen;
  server.fake->On("TestConnection", [&](std::vector<Variant>&) {
    // Runs inside the served call, where the context holds the peer's address. The write happens
    // before the answer is sent, so the test can read seen once the proxy has returned.
    seen = wire::CurrentCall().clientAddress;
    return Variant(true);
  });
  auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", server.Address());
  std::string cs = "plant,admin,0,pw";
  proxy->TestConnection(cs);
  EXPECT_EQ(seen, "127.0.0.1");
  // The test's own thread is not serving a call and gets the default.
  EXPECT_EQ(wire::CurrentCall().clientAddress, "local") << "outside a served call";
}

TEST(RpcServer, OversizedCallThroughTheProxy) {
  portal::RpcServerOptions options;
  options.maxBodyBytes = 1024;
  testing::RpcTestServer server(options);
  auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", server.Address());
  // The string alone is four times the limit. The refusal has a JSON-RPC error in its body, so the
  // proxy raises the server's own text and not the general message with an HTTP status.
  std::string cs(4096, 'x');
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{wire::rpc::kInvalidRequest, "KivPortal.RpcServer", "Request body too large"}));
}

TEST(RpcServer, AnswersThatAreNoJsonRpcCarryTheStatus) {
  testing::ScriptedHttpServer other([](const std::string&) {
    // HTML holds no JSON-RPC error to pass on, so the proxy raises an error of its own and adds
    // the status to its text.
    return testing::ScriptedHttpServer::Reply{503, "text/html", "<html>busy</html>"};
  });
  ASSERT_TRUE(other.Running()) << "the server did not start within 10 s";
  auto proxy = CreateHttpRemoting()->CreateObject("KivPortal.KivData", other.Address());
  std::string cs = "cs";
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{transport::kErrInvalidResponse, "KivClient.HttpRemoting",
                    "The server returned an invalid or unrecognized response (HTTP status 503)"}));
}

TEST(RpcServer, ConnectionDroppedWithoutAnAnswer) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, which getsockname reads back
  // below.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Listening starts before the thread does, so the proxy can connect even if accept has not been
  // reached yet.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread dropper([listener] {
    int connection = accept(listener, nullptr, nullptr);
    char buffer[256];
    // Waiting for the first bytes puts the close after the request has begun. The proxy must then
    // report a broken connection and not an unreachable server.
    [[maybe_unused]] auto got = recv(connection, buffer, sizeof(buffer), 0);
    close(connection);
  });
  auto proxy = CreateHttpRemoting()->CreateObject(
      "KivPortal.KivData", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  std::string cs = "cs";
  EXPECT_EQ(RaisedError([&] { proxy->TestConnection(cs); }),
            (Raised{transport::kErrAborted, "KivClient.HttpRemoting",
                    "The connection with the server was terminated abnormally"}));
  // The thread uses the listener, so it has to finish before the socket is closed.
  dropper.join();
  close(listener);
}

TEST(RpcServer, Lifecycle) {
  testing::RpcTestServer server;
  // Starting a running server again changes nothing and returns the port it already has.
  EXPECT_EQ(server.server.Start(), server.port);
  EXPECT_EQ(server.server.Port(), server.port);

  portal::RpcServerOptions taken;
  taken.port = server.port;
  portal::RpcServer second(std::make_shared<FakePortalService>(), taken);
  // The port is held by the first server, so the second must raise an error that names the address
  // and must not move to another port.
  EXPECT_EQ(RaisedError([&] { second.Start(); }),
            (Raised{10048, "KivPortal.RpcServer",
                    "Cannot listen on 127.0.0.1:" + std::to_string(server.port)}));

  // The waiter may enter Wait before or after the Stop below; it has to return in both cases, or
  // the join would hang.
  std::thread waiter([&] { server.server.Wait(); });
  server.server.Stop();
  waiter.join();
  // Stop and Wait on a server that has already stopped must return at once instead of blocking or
  // failing.
  server.server.Stop();
  server.server.Wait();
  transport::HttpChannel channel;
  // The same number as for a server that was never there: after Stop nothing listens on the port.
  EXPECT_EQ(testing::RaisedNumber([&] { channel.Get(server.Url("/health"), 2000); }), 462);
}

TEST(RpcServer, ARequestOverTheValueBudgetIsRefusedBeforeAnyWork) {
  testing::RpcTestServer server;
  server.fake->On("TestConnection", FakePortalService::Returns(true));
  std::string body = R"({"jsonrpc":"2.0","id":9,"method":"TestConnection","params":["x",[0)";
  // The array opens with one zero and the loop adds the rest, so it alone holds as many elements
  // as the limit; with a limit of 3 it would be [0,0,0]. The string and the members around it come
  // on top.
  for (std::size_t i = 1; i < wire::kMaxRequestValues; ++i) body += ",0";
  body += "]]}";
  transport::HttpChannel channel;
  auto response = wire::ParseResponse(channel.Post(server.Url("/rpc"), body, 20'000).body, 9);
  ASSERT_TRUE(response.failed);
  // The call also has one argument too many, but the code is kInvalidRequest and not
  // kInvalidParams: the budget is checked before the arguments are.
  EXPECT_EQ(response.code, wire::rpc::kInvalidRequest);
  EXPECT_EQ(response.error.source, "KivPortal.RpcServer");
  EXPECT_NE(response.error.description.find("Request too large"), std::string::npos);
  EXPECT_TRUE(server.fake->CallsTo("TestConnection").empty());
}

}  // namespace
}  // namespace kiv
