// The viewer as the daemon serves it: every built file on its path with its
// type and the headers that keep the page to its own origin, and an endpoint
// that invites no other origin to call it.
#include "viewer/viewer_assets.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "kivportal.hpp"

namespace kiv::portal::viewer {
namespace {

// Starts a real RpcServer over a portal on the system's temporary folder and calls it on loopback
// with an httplib client. A test fills RpcServerOptions, with ViewerAssets() or without assets,
// hands them to Served and checks the status, headers and body of what comes back.
PortalServicePtr EmptyPortal() {
  PortalOptions options;
  options.dataFolder = std::filesystem::temp_directory_path();
  return Open(options);
}

// The order of the members matters: the server is constructed first because the client takes the
// result of Start() as its port, and the client is destroyed first.
struct Served {
  RpcServer server;
  httplib::Client client;
  explicit Served(RpcServerOptions options)
      : server(EmptyPortal(), std::move(options)), client("127.0.0.1", server.Start()) {}
};

TEST(ViewerAssets, EveryFileIsServedWithItsTypeAndPolicy) {
  RpcServerOptions options;
  options.assets = ViewerAssets();
  std::set<std::string> paths;
  for (const auto& asset : options.assets) paths.insert(asset.path);
  // The whole set is compared, so an extra file fails the test as a missing one does. A build
  // without the viewer has no assets and fails here.
  EXPECT_EQ(paths, (std::set<std::string>{"/", "/viewer.js", "/viewer.css", "/favicon.svg"}));
  Served served(options);

  struct Case {
    const char* path;
    const char* type;
    // A fragment the body must contain, which shows that the path leads to the right file and not
    // just to some file of that type.
    const char* holds;
  };
  for (const Case& c : {Case{"/", "text/html; charset=utf-8", "<script src=\"viewer.js\""},
                        Case{"/viewer.js", "text/javascript; charset=utf-8", "TestConnection"},
                        Case{"/viewer.css", "text/css; charset=utf-8", ".u-legend"},
                        Case{"/favicon.svg", "image/svg+xml", "<svg"}}) {
    SCOPED_TRACE(c.path);
    auto answer = served.client.Get(c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(answer->body.find(c.holds), std::string::npos);
    EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin"));
  }
  // Paths are matched as written, not as patterns.
  auto near = served.client.Get("/viewerXjs");
  ASSERT_TRUE(near);
  // As a regular expression "/viewer.js" would match this path, its dot standing for the X, and
  // the answer would be 200.
  EXPECT_EQ(near->status, 404);
}

TEST(ViewerAssets, TheEndpointSendsNoCrossOriginHeaders) {
  RpcServerOptions options;
  options.assets = ViewerAssets();
  Served served(options);
  httplib::Headers fromElsewhere = {{"Origin", "http://elsewhere.invalid"}};
  auto answer = served.client.Post("/rpc", fromElsewhere,
                                   R"({"jsonrpc":"2.0","id":1,"method":"RegisteredServers"})",
                                   "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // A browser asks this before it posts JSON to another origin, and does not send the call unless
  // the answer's headers allow it. Only the headers are checked, not the status.
  auto preflight = served.client.Options("/rpc", fromElsewhere);
  ASSERT_TRUE(preflight);
  for (const auto* reply : {&answer.value(), &preflight.value()}) {
    for (const auto& [name, value] : reply->headers) {
      std::string lower = name;
      // Header names are compared in lower case because HTTP ignores their case. The cast to
      // unsigned char is needed because tolower is undefined for negative values.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_FALSE(lower.starts_with("access-control-")) << name;
    }
  }
}

TEST(ViewerAssets, WithoutAssetsTheRootIsNotServed) {
  Served served({});
  auto answer = served.client.Get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
}

}  // namespace
}  // namespace kiv::portal::viewer
