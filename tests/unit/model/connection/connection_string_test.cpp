/*
 * Checks how a KivConnection turns its settings into one comma-separated string and back. A first
 * table runs setters on a fresh connection and compares the rebuilt string, and a second feeds
 * text to the parser and compares both the rebuilt string and the separate settings. The remaining
 * tests cover what depends on the connection state: defaults, parsing, setters, UseHTTP and
 * Timeout.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;

TEST(ConnectionSettings, NewConnectionDefaults) {
  auto c = KivConnection::Create();
  EXPECT_EQ(c->ConnectionString(), "");
  EXPECT_TRUE(c->UseHTTP());
  EXPECT_EQ(c->State(), kivStateDisconnected);
  EXPECT_EQ(c->Timeout(), -1);
  EXPECT_FALSE(c->LoadElementInfoOnInstance());
  EXPECT_EQ(c->Items(), nullptr);
  // Without an open connection the assignment does not stick, and the getter goes on answering -1.
  c->Timeout(5000);
  EXPECT_EQ(c->Timeout(), -1);
}

struct SetterCase {
  const char* name;
  std::function<void(KivConnection&)> steps;
  const char* expected;
};

class ConnectionStringBuild : public ::testing::TestWithParam<SetterCase> {};

TEST_P(ConnectionStringBuild, SettersRebuildTheString) {
  auto c = KivConnection::Create();
  GetParam().steps(*c);
  EXPECT_EQ(c->ConnectionString(), GetParam().expected);
}

// The string is server, user, 1 or 0 for integrated security, then password. With only the user
// set, the other texts stay empty and the result is ",U,0,".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringBuild,
    ::testing::Values(SetterCase{"UserOnly", [](KivConnection& c) { c.UserID("U"); }, ",U,0,"},
                      SetterCase{"IntegratedDropsPassword",
                                 [](KivConnection& c) {
                                   c.KivServer("S");
                                   c.UserID("U");
                                   c.Password("pw");
                                   c.IntegratedSecurity(true);
                                 },
                                 "S,U,1,"},
                      SetterCase{"PasswordComesBack",
                                 [](KivConnection& c) {
                                   c.KivServer("S");
                                   c.UserID("U");
                                   c.Password("pw");
                                   c.IntegratedSecurity(true);
                                   // Integrated security only hides the password from the string.
                                   // The setter must not clear the stored one, because switching
                                   // back has to bring "pw" out again.
                                   c.IntegratedSecurity(false);
                                 },
                                 "S,U,0,pw"},
                      SetterCase{"LetStoresUnchanged",
                                 [](KivConnection& c) { c.ConnectionString("a,b"); }, "a,b"},
                      SetterCase{"LetThenSetterRebuilds",
                                 [](KivConnection& c) {
                                   // Assigned text is stored as it stands and not taken apart. The
                                   // next setter therefore rebuilds from the settings alone, and
                                   // neither a nor b appears in ",,0,p".
                                   c.ConnectionString("a,b");
                                   c.Password("p");
                                 },
                                 ",,0,p"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
  const char* name;
  const char* text;
  const char* result;  // "" = not well formed
  const char* server;
  const char* user;
  bool integrated;
  const char* password;
};

class ConnectionStringParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConnectionStringParse, TakesSettingsAndRebuilds) {
  const auto& p = GetParam();
  auto c = KivConnection::Create();
  // Preset values make a refused text visible: after a malformed string all of them must still be
  // there.
  c->KivServer("old");
  c->UserID("olduser");
  c->Password("oldpw");
  EXPECT_EQ(detail::ConnectionTestAccess::ParseConnectionString(*c, p.text), p.result);
  EXPECT_EQ(c->KivServer(), p.server);
  EXPECT_EQ(c->UserID(), p.user);
  EXPECT_EQ(c->IntegratedSecurity(), p.integrated);
  EXPECT_EQ(detail::ConnectionTestAccess::Password(*c), p.password);
}

// The text splits at its first three commas, so a password may hold commas itself: "S,U,0,p,w,d"
// gives the password "p,w,d". Fewer than three commas yield "" and change nothing, while ",,," is
// well formed with empty fields. Neither "yes" nor a 1 after a space counts as integrated. Unlike
// the setter, parsing "S,U,1,pw" also empties the stored password.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringParse,
    ::testing::Values(
        ParseCase{"PasswordKeepsCommas", "S,U,0,p,w,d", "S,U,0,p,w,d", "S", "U", false, "p,w,d"},
        ParseCase{"YesIsNotIntegrated", "S,U,yes,pw", "S,U,0,pw", "S", "U", false, "pw"},
        ParseCase{"SpaceOneIsNotIntegrated", "S,U, 1,pw", "S,U,0,pw", "S", "U", false, "pw"},
        ParseCase{"IntegratedDropsPassword", "S,U,1,pw", "S,U,1,", "S", "U", true, ""},
        ParseCase{"ThreeCommasAlone", ",,,", ",,0,", "", "", false, ""},
        ParseCase{"NoCommaIsMalformed", "x", "", "old", "olduser", false, "oldpw"},
        ParseCase{"TwoCommasIsMalformed", "a,b,c", "", "old", "olduser", false, "oldpw"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionSettings, ParseWhileConnectedChangesNothing) {
  auto c = KivConnection::Create();
  detail::ConnectionTestAccess::SetState(*c, kivStateConnected);
  // The text is well formed, so the empty result comes from the connected state alone.
  EXPECT_EQ(detail::ConnectionTestAccess::ParseConnectionString(*c, "S,U,0,p"), "");
  EXPECT_EQ(c->KivServer(), "");
}

TEST(ConnectionSettings, WhileConnectedSettersKeepTheString) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open(",U,0,"));
  // The setting itself changes, but the string stays the one the connection was opened with.
  h.connection->UserID("other");
  EXPECT_EQ(h.connection->UserID(), "other");
  EXPECT_EQ(h.connection->ConnectionString(), ",U,0,");
}

TEST(ConnectionSettings, UseHttpChangesOnlyWhenDisconnected) {
  ConnectionHarness h;
  h.service->On("TestConnection", testing::FakePortalService::Throws(5, "Svc", "down"));
  EXPECT_THROW(h.connection->OpenConnection(",U,0,"), Error);
  // A failed open leaves the error state, which is not the disconnected one. UseHTTP ignores the
  // change until CloseConnection has run.
  ASSERT_EQ(h.connection->State(), kivStateError);
  h.connection->UseHTTP(false);
  EXPECT_TRUE(h.connection->UseHTTP());
  h.connection->CloseConnection();
  h.connection->UseHTTP(false);
  EXPECT_FALSE(h.connection->UseHTTP());
}

TEST(ConnectionSettings, TimeoutFollowsTheRemotingObject) {
  ConnectionHarness h;
  h.service->On("TestConnection", testing::FakePortalService::Returns(true));
  ASSERT_TRUE(h.connection->OpenConnection(",U,0,", "host:8080", 1234));
  EXPECT_EQ(h.connection->Timeout(), 1234);
  // The value goes straight through to the remoting object, and once the connection is closed the
  // getter falls back to -1.
  h.connection->Timeout(99);
  EXPECT_EQ(h.remoting->Timeout(), 99);
  EXPECT_EQ(h.connection->SERVERNAME(), "host:8080");
  h.connection->CloseConnection();
  EXPECT_EQ(h.connection->Timeout(), -1);
}

}  // namespace
}  // namespace kiv
