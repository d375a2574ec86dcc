/*
 * Drives a connection through opening, closing, refreshing and listing registered servers against
 * a scripted service, and checks the state, the events and the errors that result. The table of
 * cases runs one action per fresh harness and compares everything the caller can observe. The
 * single tests after it look at what the table cannot show: the order and arguments of the service
 * calls, the lifetime of the loaded collections, and handlers that throw. Service answers have to
 * be scripted before the action that uses them, and an answer set after a successful opening
 * affects only later calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/security.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;

const std::string kDown = std::to_string(5) + ",down,Svc";

// Copies of the fields of a caught Error, kept so that they can be compared after the catch block
// has ended.
struct Raised {
  std::int32_t number;
  std::string source;
  std::string description;
};

// One row of the table. The events must match exactly and in order, so a setup that raises events
// has to leave the list empty. When the action throws, result is expected to be false and raised
// holds the error.
struct LifecycleCase {
  const char* name;
  std::function<void(ConnectionHarness&)> setup;
  std::function<bool(ConnectionHarness&)> action;
  std::vector<std::string> events;
  kivState state;
  bool result;
  std::optional<Raised> raised;
};

bool Open(ConnectionHarness& h) {
  return h.connection->OpenConnection(",U,0,", "host");
}
// Scripts the login check to succeed, so that an opening gets past it to the loading of the data.
void Accept(ConnectionHarness& h) {
  h.service->On("TestConnection", FakePortalService::Returns(true));
}
// Starts a case from an open connection. The login is scripted again afterwards so that an action
// which opens a second time is accepted too. The cases using this list only the events of their
// own action.
void Connected(ConnectionHarness& h) {
  h.Open();
  Accept(h);
}
// Builds the expected text of an error event, for example "Error(5,down,Svc)". The description
// comes before the source here, while Raised and Error take the source first, so the two are
// easily swapped in a new case.
std::string Err(std::int32_t n, const std::string& d, const std::string& s) {
  return "Error(" + std::to_string(n) + "," + d + "," + s + ")";
}

class Lifecycle : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(Lifecycle, StatesEventsAndErrors) {
  const auto& p = GetParam();
  ConnectionHarness h;
  // Runs outside the try block, so an error thrown while preparing fails the test instead of
  // passing for the error of the action.
  p.setup(h);
  std::optional<Raised> raised;
  bool result = false;
  try {
    // The assignment is skipped when the action throws, which leaves result at false.
    result = p.action(h);
  } catch (const Error& e) {
    raised = Raised{e.Number(), e.Source(), e.Description()};
  }
  EXPECT_EQ(h.events, p.events);
  EXPECT_EQ(h.connection->State(), p.state);
  EXPECT_EQ(result, p.result);
  // Stops the test if only one side has an error, since the comparisons below read p.raised and
  // need it to be filled.
  ASSERT_EQ(raised.has_value(), p.raised.has_value());
  if (raised) {
    EXPECT_EQ(raised->number, p.raised->number);
    EXPECT_EQ(raised->source, p.raised->source);
    EXPECT_EQ(raised->description, p.raised->description);
  }
}

// The source "Svc" as the connection reports it when the failure came over the distributed route:
// the transport's name is appended.
const std::string kDcom = "Svc DCOM/COM+";

// In the events, 3 is connecting, 2 connected and 0 disconnected; 1 comes before 0 when closing,
// even for a connection that was never opened. Entering kivStateError raises an error event but no
// StateChanged. A malformed string is refused before the state moves to connecting, so its case
// lists the error alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lifecycle,
    ::testing::Values(
        LifecycleCase{"OpenAccepted",
                      Accept,
                      Open,
                      {"StateChanged(3)", "StateChanged(2)"},
                      kivStateConnected,
                      true,
                      {}},
        LifecycleCase{"OpenWhileConnectedClosesFirst",
                      Connected,
                      Open,
                      {"StateChanged(1)", "StateChanged(0)", "StateChanged(3)", "StateChanged(2)"},
                      kivStateConnected,
                      true,
                      {}},
        LifecycleCase{"LoginRefused",
                      [](ConnectionHarness& h) {
                        // A login answered with false is a refusal, not an error: opening returns
                        // false, falls back to disconnected and raises nothing.
                        h.service->On("TestConnection", FakePortalService::Returns(false));
                      },
                      Open,
                      {"StateChanged(3)", "StateChanged(0)"},
                      kivStateDisconnected,
                      false,
                      {}},
        LifecycleCase{
            "MalformedString",
            Accept,
            [](ConnectionHarness& h) { return h.connection->OpenConnection("x"); },
            {Err(kivErrBadConnectionStr, "Malformed connection string", "KivClient.KivConnection")},
            kivStateError,
            false,
            Raised{kivErrBadConnectionStr, "KivClient.KivConnection",
                   "Malformed connection string"}},
        LifecycleCase{"TestFailsOverHttp",
                      [](ConnectionHarness& h) {
                        // Over HTTP the number, source and description of the service's error
                        // reach the caller unchanged.
                        h.service->On("TestConnection",
                                      FakePortalService::Throws(5, "Svc", "down"));
                      },
                      Open,
                      {"StateChanged(3)", Err(5, "down", "Svc")},
                      kivStateError,
                      false,
                      Raised{5, "Svc", "down"}},
        LifecycleCase{"LoadFailsWithLineFeeds",
                      [](ConnectionHarness& h) {
                        // The login has to succeed here, so that the failure comes from loading
                        // the elements and not from the check before it.
                        Accept(h);
                        // The description is trimmed and its line feed becomes a comma and a
                        // space, so "  one\ntwo " is reported as "one, two", both in the event and
                        // in the raised error.
                        h.service->On("Elements",
                                      FakePortalService::Throws(9, "Svc", "  one\ntwo "));
                      },
                      Open,
                      {"StateChanged(3)", Err(9, "one, two", "Svc")},
                      kivStateError,
                      false,
                      Raised{9, "Svc", "one, two"}},
        LifecycleCase{"HttpGivesNoObject",
                      [](ConnectionHarness& h) { h.httpAnswer = nullptr; },
                      Open,
                      {"StateChanged(3)"},
                      kivStateConnecting,
                      false,
                      {}},
        LifecycleCase{
            "DistributedNotRegistered",
            [](ConnectionHarness& h) {
              // Selects the distributed route, on which distributedFailure stands for an object
              // that cannot be created. The description then gains the class name in brackets and
              // the source gains the transport's name.
              h.connection->UseHTTP(false);
              h.distributedFailure = Error(463, "Svc", "Class not registered");
            },
            [](ConnectionHarness& h) { return h.connection->OpenConnection(",U,0,"); },
            {"StateChanged(3)", Err(463, "Class not registered (KivPortal.KivData)", kDcom)},
            kivStateError,
            false,
            Raised{463, kDcom, "Class not registered (KivPortal.KivData)"}},
        LifecycleCase{"DistributedTestFails",
                      [](ConnectionHarness& h) {
                        // Here the object exists and its login check fails. The source still gains
                        // the transport's name, but the class name is not added to the
                        // description, as it is when creation fails.
                        h.connection->UseHTTP(false);
                        h.service->On("TestConnection",
                                      FakePortalService::Throws(5, "Svc", "down"));
                      },
                      Open,
                      {"StateChanged(3)", Err(5, "down", kDcom)},
                      kivStateError,
                      false,
                      Raised{5, kDcom, "down"}},
        LifecycleCase{"CloseNewConnection",
                      [](ConnectionHarness&) {},
                      [](ConnectionHarness& h) { return h.connection->CloseConnection(); },
                      {"StateChanged(1)", "StateChanged(0)"},
                      kivStateDisconnected,
                      true,
                      {}},
        LifecycleCase{
            "RegisteredServersFailWhileConnected",
            [](ConnectionHarness& h) {
              // The connection is open, so the query reaches the service although the action names
              // no machine. Its failure moves an open connection to the error state, and the
              // service's text and source are wrapped in brackets inside the connection's own.
              Connected(h);
              h.service->On("RegisteredServers", FakePortalService::Throws(5, "Svc", "down"));
            },
            [](ConnectionHarness& h) {
              h.connection->GetRegisteredServers();
              // Reached only if nothing was thrown; the case expects false, so a query that
              // wrongly succeeds shows up here as well.
              return true;
            },
            {Err(5, "Get registered servers failed (down)", "KivClient.KivConnection (Svc)")},
            kivStateError,
            false,
            Raised{5, "KivClient.KivConnection (Svc)", "Get registered servers failed (down)"}},
        LifecycleCase{
            "RegisteredServersFailDistributed",
            [](ConnectionHarness& h) {
              // The texts nest in order: "not registered" first gains the class name, then the
              // whole is put in the brackets of "Get registered servers failed". The transport's
              // name follows the bracketed source.
              h.connection->UseHTTP(false);
              h.distributedFailure = Error(463, "Svc", "not registered");
            },
            [](ConnectionHarness& h) {
              h.connection->GetRegisteredServers("m");
              return true;
            },
            {Err(463, "Get registered servers failed (not registered (KivPortal.KivData))",
                 "KivClient.KivConnection (Svc) DCOM/COM+")},
            kivStateError,
            false,
            Raised{463, "KivClient.KivConnection (Svc) DCOM/COM+",
                   "Get registered servers failed (not registered (KivPortal.KivData))"}},
        LifecycleCase{"RefreshConnected",
                      Connected,
                      [](ConnectionHarness& h) { return h.connection->Refresh(); },
                      {"DataRefreshed"},
                      kivStateConnected,
                      true,
                      {}},
        LifecycleCase{"RefreshNeverOpened",
                      [](ConnectionHarness&) {},
                      [](ConnectionHarness& h) { return h.connection->Refresh(); },
                      {},
                      kivStateDisconnected,
                      false,
                      Raised{kivErrUnableToRefresh, "KivClient.KivConnection",
                             "Could not refresh data (No connection to server)"}},
        LifecycleCase{"RefreshFailsConnected",
                      [](ConnectionHarness& h) {
                        // The failing answer is set after the opening, which needs Elements
                        // itself. A failed refresh raises kivErrUnableToRefresh in place of the
                        // service's 5, fires no error event and leaves the state at connected.
                        Connected(h);
                        h.service->On("Elements", FakePortalService::Throws(5, "Svc", "down"));
                      },
                      [](ConnectionHarness& h) { return h.connection->Refresh(); },
                      {},
                      kivStateConnected,
                      false,
                      Raised{kivErrUnableToRefresh, "KivClient.KivConnection (Svc)",
                             "Could not refresh data (down)"}},
        LifecycleCase{"RefreshAfterOpenGaveNoObject",
                      [](ConnectionHarness& h) {
                        // Without an object from the remoting side, opening returns false and
                        // stays in connecting. A refresh from there reports "Cannot connect to
                        // server", not the "No connection to server" of a connection never opened.
                        h.httpAnswer = nullptr;
                        Open(h);
                        // Drops the StateChanged(3) of the opening, so that the empty list of the
                        // case speaks for the refresh alone.
                        h.events.clear();
                      },
                      [](ConnectionHarness& h) { return h.connection->Refresh(); },
                      {},
                      kivStateConnecting,
                      false,
                      Raised{kivErrUnableToRefresh, "KivClient.KivConnection",
                             "Could not refresh data (Cannot connect to server)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixes the sequence of service calls during an opening: the login check, a first Elements call,
// the icons, then three more Elements calls. Code that changes the loading order has to change
// this test with it.
TEST(ConnectionOpen, OpeningLoadsInOrderAndTakesTheSettings) {
  ConnectionHarness h;
  Accept(h);
  ASSERT_TRUE(h.connection->OpenConnection("S,U,0,pw", "host", 700));
  EXPECT_EQ(h.connection->KivServer(), "S");
  EXPECT_EQ(h.connection->UserID(), "U");
  EXPECT_EQ(h.remoting->created.at(0).first, "KivPortal.KivData");
  EXPECT_EQ(h.remoting->created.at(0).second, "http://host");
  EXPECT_EQ(h.service->Methods(), (std::vector<std::string>{"TestConnection", "Elements", "Icons",
                                                            "Elements", "Elements", "Elements"}));
  const auto calls = h.service->CallsTo("Elements");
  // Reads arguments 1 and 2 of an Elements call; argument 0 is the connection string, which the
  // service may rewrite.
  auto typeAndId = [&](std::size_t i) {
    return std::make_pair(CLng(calls[i].args[1]), CLng(calls[i].args[2]));
  };
  // The first and the last call ask for the same thing. The first comes before anything is loaded,
  // and the last follows the calls for types 6 and 5.
  EXPECT_EQ(typeAndId(0), std::make_pair(0, -1));
  EXPECT_EQ(typeAndId(1), std::make_pair(6, -1));
  EXPECT_EQ(typeAndId(2), std::make_pair(5, -1));
  EXPECT_EQ(typeAndId(3), std::make_pair(0, -1));
  EXPECT_EQ(CStr(h.service->CallsTo("TestConnection")[0].args[0]), "S,U,0,pw");
  EXPECT_NE(h.connection->Items(), nullptr);
  EXPECT_NE(h.connection->Icons(), nullptr);
  EXPECT_NE(h.connection->Logins(), nullptr);
}

// With no argument the string is put together from the properties: only the user is set, so the
// server stays empty and the rest takes its defaults, giving ",me,0,".
TEST(ConnectionOpen, EmptyArgumentUsesTheBuiltString) {
  ConnectionHarness h;
  Accept(h);
  h.connection->UserID("me");
  ASSERT_TRUE(h.connection->OpenConnection());
  EXPECT_EQ(CStr(h.service->CallsTo("TestConnection")[0].args[0]), ",me,0,");
}

// The service can change the connection string through argument 0 of Elements. The first such call
// of the opening writes "renewed" in place of "pw", and the connection must keep the new text.
TEST(ConnectionOpen, ProbeWriteBackBecomesTheConnectionString) {
  ConnectionHarness h;
  Accept(h);
  h.service->Queue("Elements", FakePortalService::WritesBack(0, "S,U,0,renewed"));
  ASSERT_TRUE(h.connection->OpenConnection("S,U,0,pw"));
  EXPECT_EQ(h.connection->ConnectionString(), "S,U,0,renewed");
}

TEST(ConnectionOpen, RefusedLoginLeavesItemsUnset) {
  ConnectionHarness h;
  h.service->On("TestConnection", FakePortalService::Returns(false));
  EXPECT_FALSE(Open(h));
  EXPECT_EQ(h.connection->Items(), nullptr);
  EXPECT_THROW(h.connection->RootItem(), Error);
}

// A refresh builds new collections instead of refilling the old ones. A caller still holding the
// former items can go on using that object, but it reports no items.
TEST(ConnectionOpen, RefreshReplacesTheOwnedObjects) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  auto icons = h.connection->Icons();
  auto logins = h.connection->Logins();
  ASSERT_TRUE(h.connection->Refresh());
  EXPECT_NE(h.connection->Items(), items);
  EXPECT_NE(h.connection->Icons(), icons);
  EXPECT_NE(h.connection->Logins(), logins);
  EXPECT_EQ(items->Count(), 0);
}

// Icons fails after the first Elements call has succeeded, so the refresh breaks off midway. None
// of the former collections may remain, or callers would see old data beside a failed load.
TEST(ConnectionOpen, FailedLoadReleasesTheCollections) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  h.service->On("Icons", FakePortalService::Throws(5, "Svc", "down"));
  EXPECT_THROW(h.connection->Refresh(), Error);
  EXPECT_EQ(h.connection->Items(), nullptr);
  EXPECT_EQ(h.connection->Icons(), nullptr);
  EXPECT_EQ(h.connection->Logins(), nullptr);
}

// Asking for the root item without a loaded collection raises the error for an unset object
// instead of returning null.
TEST(ConnectionOpen, RootItemOnClosedConnectionIsAnUnsetReference) {
  auto c = KivConnection::Create();
  try {
    c->RootItem();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::kObjectNotSet);
  }
}

// A factory that returns an empty pointer differs from a remoting object that gives no answer:
// here opening throws and ends in the error state, where the other case returns false and stays in
// connecting.
TEST(ConnectionOpen, TransportWithoutRemotingObjectFails) {
  auto c = KivConnection::Create();
  Transports none;
  none.newRemoting = [] { return std::shared_ptr<RemotingObject>(); };
  c->SetTransports(none);
  try {
    c->OpenConnection(",U,0,", "host");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::kObjectNotSet);
  }
  EXPECT_EQ(c->State(), kivStateError);
  EXPECT_THROW(c->GetRegisteredServers("host"), Error);
}

TEST(ConnectionOpen, CloseReleasesEverything) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  EXPECT_TRUE(h.connection->CloseConnection());
  EXPECT_EQ(h.connection->Items(), nullptr);
  // Looks at the server object through the access class, to show that the connection lets go of it
  // as well as of the collections.
  EXPECT_EQ(detail::ConnectionAccess::ServerObject(*h.connection), nullptr);
  EXPECT_EQ(h.connection->Timeout(), -1);
}

// An error thrown by the caller's own handler counts as a failure of the opening. It is thrown at
// the first change of state, so it is reported as an error event, passed on to the caller, and the
// login check is never made.
TEST(ConnectionHandlers, ThrowingStateHandlerFailsTheOpen) {
  ConnectionHarness h;
  Accept(h);
  h.connection->Handlers().StateChanged = [&](kivState s) {
    // The new handler replaces the one that fills h.events, so it has to record the change itself,
    // and before it throws.
    h.Record("StateChanged(" + std::to_string(s) + ")");
    throw Error(77, "Handler", "refused");
  };
  try {
    Open(h);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 77);
    EXPECT_EQ(e.Description(), "refused");
  }
  EXPECT_EQ(h.events, (std::vector<std::string>{"StateChanged(3)", Err(77, "refused", "Handler")}));
  EXPECT_EQ(h.connection->State(), kivStateError);
  EXPECT_TRUE(h.service->CallsTo("TestConnection").empty());
}

// The malformed string would raise kivErrBadConnectionStr, but the error thrown while reporting it
// takes its place.
TEST(ConnectionHandlers, ThrowingErrorHandlerReplacesTheError) {
  ConnectionHarness h;
  h.connection->Handlers().Error = [](std::int32_t, const std::string&, const std::string&) {
    throw Error(78, "Handler", "own");
  };
  try {
    h.connection->OpenConnection("x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 78);
  }
}

// Each event gets its own numbers, so a mixed-up event or swapped arguments would show in the
// texts.
TEST(ConnectionHandlers, RaiseMembersPassTheirArguments) {
  ConnectionHarness h;
  testing::RaiseAllChangeEvents(*h.connection);
  EXPECT_EQ(h.events, (std::vector<std::string>{"ItemAdded(1)", "ItemDeleted(2)", "ItemUpdated(3)",
                                                "AttributeAdded(4,40)", "AttributeDeleted(5,50)",
                                                "AttributeUpdated(6,60)"}));
  // A connection without handlers skips every event.
  auto bare = KivConnection::Create();
  EXPECT_NO_THROW(testing::RaiseAllChangeEvents(*bare));
}

// With neither an open connection nor a machine name there is nobody to ask: the list is empty,
// and no remoting object is even created.
TEST(RegisteredServers, NoMachineContactsNothing) {
  ConnectionHarness h;
  EXPECT_TRUE(h.connection->GetRegisteredServers().empty());
  EXPECT_EQ(h.remoting, nullptr);
  EXPECT_TRUE(h.service->Calls().empty());
}

// Names are converted to text one by one: Null becomes an empty string and the number 7 becomes
// "7", so positions are kept. The timeout of 1500 applies to the remoting object of this query
// only; the connection's own timeout and state stay as they were.
TEST(RegisteredServers, ReadsTheNamesOverHttp) {
  ConnectionHarness h;
  h.service->On("RegisteredServers",
                FakePortalService::Returns(
                    VariantArray{Variant("Plant"), Variant::Null(), Variant(std::int32_t{7})}));
  EXPECT_EQ(h.connection->GetRegisteredServers("m1", 1500),
            (std::vector<std::string>{"Plant", "", "7"}));
  EXPECT_EQ(h.remoting->created.at(0).second, "http://m1");
  EXPECT_EQ(h.remoting->Timeout(), 1500);
  EXPECT_EQ(h.connection->Timeout(), -1);
  EXPECT_EQ(h.connection->State(), kivStateDisconnected);
}

// When the call names no machine, the stored SERVERNAME is used, as the recorded machine shows. An
// empty answer is an empty list, not an error.
TEST(RegisteredServers, EmptyAnswerAndSettingMachine) {
  ConnectionHarness h;
  h.connection->UseHTTP(false);
  h.connection->SERVERNAME("stored");
  EXPECT_TRUE(h.connection->GetRegisteredServers().empty());
  EXPECT_EQ(h.machines, std::vector<std::string>{"stored"});
}

// A single string is not taken as a list of one name. The type mismatch keeps its number while its
// text is wrapped like a service error.
TEST(RegisteredServers, AnswerThatIsNoArrayFails) {
  ConnectionHarness h;
  h.service->On("RegisteredServers", FakePortalService::Returns("Plant"));
  try {
    h.connection->GetRegisteredServers("m");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::kTypeMismatch);
    // Finding the text at position 0 makes this a test of the prefix; the wording inside the
    // brackets is left open.
    EXPECT_EQ(e.Description().rfind("Get registered servers failed (", 0), 0u);
  }
}

}  // namespace
}  // namespace kiv
