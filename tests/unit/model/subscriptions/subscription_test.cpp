// The subscription against a scripted portal: one event per delivery in
// local time, gaps, resuming after a lost connection or a lost subscription
// without loss or repeats, errors that end it, and Stop.
#include "kiv/subscription.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kiv/connection.hpp"
#include "support/connection_harness.hpp"
#include "support/raised_error.hpp"
#include "support/zones.hpp"
#include "transport/http_channel.hpp"
#include "unit/model/subscriptions/scripted_subscriptions.hpp"

namespace kiv::testing {
namespace {

using Kind = SubscriptionEvent::Kind;

// A copy of an error's fields, so that checks can run after the handler has ended. Number 0 stands
// for no error.
struct Raised {
  std::int32_t number = 0;
  std::string source;
  std::string description;
};

// Runs the call and turns an Error it throws into a Raised. Exceptions of other types pass through
// and fail the test.
template <class Call>
Raised RaisedBy(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

// An open connection with a subscription on it, not yet started. One scripted portal stands behind
// both the service and the HTTP answers, so whatever channel a call takes, it uses the same script
// and lands in the same list of calls.
struct SubscriptionHarness {
  std::shared_ptr<ScriptedSubscriptions> portal = std::make_shared<ScriptedSubscriptions>();
  ConnectionHarness harness;
  KivSubscriptionPtr subscription;

  SubscriptionHarness() {
    // Both have to be set before Open, which already talks to the portal.
    harness.service = portal;
    harness.httpAnswer = portal;
    EXPECT_TRUE(harness.Open());
    subscription = harness.connection->CreateSubscription();
    subscription->WaitTime(2000);
  }

  // Polls up to 100 times for 100 ms, about ten seconds in all. Empty polls are passed over; an
  // event of another kind is recorded as a failure, but the search goes on. If nothing comes, the
  // result is a default event, so callers check its table before using it.
  SubscriptionEvent NextOf(Kind kind) {
    for (int i = 0; i < 100; ++i) {
      auto event = subscription->Next(100);
      if (event.kind == kind) return event;
      EXPECT_EQ(event.kind, Kind::kNone) << event.description;
    }
    ADD_FAILURE() << "no event came";
    return {};
  }

  std::vector<SubscriptionCall> CallsTo(const std::string& method) {
    std::vector<SubscriptionCall> calls;
    // Calls returns a copy made under the portal's lock, so the loop can run while the collecting
    // thread is adding more calls.
    for (auto& call : portal->Calls()) {
      if (call.method == method) calls.push_back(call);
    }
    return calls;
  }
};

// Walks the table with its own cursor and leaves it past the last row, so a caller who wants to
// read on must call MoveFirst again.
std::vector<double> Sequences(Recordset& table) {
  std::vector<double> sequences;
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
    sequences.push_back(CDbl(table.Value("Sequence")));
  }
  return sequences;
}

TEST(Subscription, HandsOutEachDeliveryAsOneTableInLocalTimeWithTheDaylightFlag) {
  // Declared before the harness and therefore destroyed after it, so the zone holds for as long as
  // the subscription exists.
  ScopedTimeZone zone(CentralEurope());
  SubscriptionHarness h;
  // Subscribe writes this back only when the client passes 0, so it has to be set before Start.
  // The first Changes call then asks from 40.
  h.portal->StartsAfter(40);
  // 00:30 and 01:30 UTC on 2026-10-25 are both 02:30 in Berlin: the
  // repeated hour's daylight pass, then its standard one.
  h.portal->Script(
      Answer(ChangesTable({{41, 7, Date::FromParts(2026, 10, 25, 0, 30), 1.5},
                           {43, 8, Date::FromParts(2026, 10, 25, 1, 30), Variant("on")},
                           {44, 7, Date::FromParts(2026, 10, 25, 1, 30), Variant::Null()}}),
             nullptr, 47));
  h.subscription->Add({7, 8});
  h.subscription->Start();
  const auto event = h.NextOf(Kind::kDelivery);
  ASSERT_TRUE(event.table);
  auto& table = *event.table;
  ASSERT_EQ(table.RecordCount(), 3);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields(i).Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"AttributeID", "DateTime", "Daylight", "Value", "Sequence"}));
  const Date local = Date::FromParts(2026, 10, 25, 2, 30);
  table.MoveFirst();
  EXPECT_EQ(CLng(table.Value("AttributeID")), 7);
  EXPECT_EQ(CDate(table.Value("DateTime")), local);
  EXPECT_TRUE(CBool(table.Value("Daylight")));
  EXPECT_EQ(CDbl(table.Value("Value")), 1.5);
  table.MoveNext();
  EXPECT_EQ(CDate(table.Value("DateTime")), local);
  EXPECT_FALSE(CBool(table.Value("Daylight")));
  EXPECT_EQ(CStr(table.Value("Value")), "on");
  table.MoveNext();
  EXPECT_TRUE(table.Value("Value").IsNull());
  EXPECT_EQ(Sequences(table), (std::vector<double>{41, 43, 44}));

  // The next call asks after the sequence the answer covered.
  ASSERT_TRUE(h.portal->WaitUntilIdle());
  // The answer covers up to 47 although its last row is 44. Going on from 44 would ask again for a
  // stretch already known to hold nothing for these attributes.
  EXPECT_EQ(h.subscription->Sequence(), 47);
  const auto subscribe = h.CallsTo("Subscribe");
  ASSERT_EQ(subscribe.size(), 1u);
  EXPECT_EQ(subscribe[0].added, (std::vector<std::int32_t>{7, 8}));
  const auto changes = h.CallsTo("Changes");
  // The portal is idle only once the second Changes call is waiting, so both calls are in the list
  // by now and the count does not depend on timing.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].id, "sub1");
  EXPECT_EQ(changes[0].sequence, 40);
  EXPECT_EQ(changes[1].sequence, 47);
  h.subscription->Stop();
}

TEST(Subscription, TurnsThePortalsGapsIntoTheGapEventBeforeTheChanges) {
  ScopedTimeZone zone(CentralEurope());
  SubscriptionHarness h;
  h.portal->Script(Answer(ChangesTable({{90, 7, Date::FromParts(2026, 7, 1, 10), 2.0}}),
                          GapsTable({{Variant::Null(), 12.0, 80.0, Date::FromParts(2026, 7, 1, 8),
                                      Date::FromParts(2026, 7, 1, 9), "trimmed"}}),
                          90));
  h.subscription->Add({7});
  h.subscription->Start();
  // Next is called directly because the order is under test: the gap has to be the very first
  // event, ahead of the change from the same answer.
  auto gap = h.subscription->Next(5000);
  ASSERT_EQ(gap.kind, Kind::kGap);
  gap.table->MoveFirst();
  // The Null attribute of the portal's row must reach the event as Null, not as 0.
  EXPECT_TRUE(gap.table->Value("AttributeID").IsNull());
  EXPECT_EQ(CDbl(gap.table->Value("FromSequence")), 12);
  // Gap times are converted like those of changes: in July 08:00 UTC is 10:00 local.
  EXPECT_EQ(CDate(gap.table->Value("StartTime")), Date::FromParts(2026, 7, 1, 10));
  EXPECT_EQ(CStr(gap.table->Value("Reason")), "trimmed");
  EXPECT_EQ(h.subscription->Next(5000).kind, Kind::kDelivery);
}

// After a lost connection the same sequence is asked again; after a lost
// subscription (expiry, a portal restart) it is subscribed again after the
// last sequence received. Either way each change comes exactly once.
TEST(Subscription, ResumesAfterTheLastSequenceWithoutLossOrRepeats) {
  SubscriptionHarness h;
  h.portal->StartsAfter(10);
  // All three changes share one time, so only their sequences can tell a repeat from a new change.
  const Date t = Date::FromParts(2026, 7, 1, 10);
  h.portal->Script(Answer(ChangesTable({{11, 7, t, 1.0}}), nullptr, 11));
  h.portal->Script(Fails(Error(transport::kErrAborted, std::string(transport::kSourceHttp),
                               "The connection with the server was terminated abnormally")));
  h.portal->Script(Answer(ChangesTable({{12, 7, t, 2.0}}), nullptr, 12));
  h.portal->Script(Fails(Error(-2147220983, "KivPortal.KivData", "No such subscription")));
  h.portal->Script(Answer(ChangesTable({{13, 7, t, 3.0}}), nullptr, 13));
  h.subscription->Add({7});
  h.subscription->Start();

  std::vector<double> received;
  std::int32_t retries = 0;
  while (received.size() < 3) {
    const auto event = h.subscription->Next(5000);
    ASSERT_NE(event.kind, Kind::kNone);
    // Only the broken connection is reported as a retry. The lost subscription is renewed without
    // an event, which is why the count is 1 although two calls failed.
    if (event.kind == Kind::kRetrying) {
      ++retries;
      EXPECT_EQ(event.number, transport::kErrAborted);
      continue;
    }
    ASSERT_EQ(event.kind, Kind::kDelivery) << event.description;
    for (const double s : Sequences(*event.table)) received.push_back(s);
  }
  EXPECT_EQ(received, (std::vector<double>{11, 12, 13}));
  EXPECT_EQ(retries, 1);
  ASSERT_TRUE(h.portal->WaitUntilIdle());
  const auto subscribe = h.CallsTo("Subscribe");
  ASSERT_EQ(subscribe.size(), 2u);
  // The second Subscribe passes 12, the last sequence received. Because that is not 0, the portal
  // does not put its start value of 10 in its place.
  EXPECT_EQ(subscribe[1].sequence, 12);
  std::vector<std::pair<std::string, double>> asked;
  for (const auto& call : h.CallsTo("Changes")) asked.emplace_back(call.id, call.sequence);
  // Call by call: 10 brings change 11, the first 11 breaks off, the second 11 brings change 12,
  // and 12 finds the subscription gone. Under the new ID, 12 brings change 13, and the call with
  // 13 is the one left waiting.
  EXPECT_EQ(
      asked,
      (std::vector<std::pair<std::string, double>>{
          {"sub1", 10}, {"sub1", 11}, {"sub1", 11}, {"sub1", 12}, {"sub2", 12}, {"sub2", 13}}));
}

TEST(Subscription, EndsWithTheErrorEventOnAFailureThatAskingAgainCannotMend) {
  SubscriptionHarness h;
  h.portal->Script(Fails(Error(-2147220990, "KivPortal.KivData", "Login failed")));
  h.subscription->Add({7});
  h.subscription->Start();
  const auto event = h.subscription->Next(5000);
  EXPECT_EQ(event.kind, Kind::kError);
  EXPECT_EQ(event.number, -2147220990);
  EXPECT_EQ(event.description, "Login failed");
  // The event can arrive before the collecting thread has finished, so the test allows up to 100
  // times 10 ms for Running to turn false.
  for (int i = 0; i < 100 && h.subscription->Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(h.subscription->Running());
}

TEST(Subscription, StartRaisesWhatThePortalRefusesAndNeedsAnOpenConnection) {
  SubscriptionHarness h;
  // The portal reads this field under its lock but the test writes it without, so it is set while
  // no subscription is running.
  h.portal->subscribeError = Error(-2147220986, "KivPortal.KivData", "No such attribute: 9");
  h.subscription->Add({9});
  // A refusal by Subscribe comes out of Start itself rather than as an error event. The number is
  // the client's, with the portal's source and text in brackets.
  const auto refused = RaisedBy([&] { h.subscription->Start(); });
  EXPECT_EQ(refused.number, kivErrSubscriptionFailed);
  EXPECT_EQ(refused.source, "KivClient.KivSubscription (KivPortal.KivData)");
  EXPECT_EQ(refused.description, "Subscription failed (No such attribute: 9)");
  EXPECT_FALSE(h.subscription->Running());

  h.portal->subscribeError = Error(438, "KivPortal.KivData", "no operation Subscribe");
  // A portal that lacks the operation is reported as not supported instead of as a failed
  // subscription. The same object is started a second time here, so a refused Start must leave it
  // able to try again.
  EXPECT_EQ(RaisedBy([&] { h.subscription->Start(); }).number, ErrorNumber::kNotSupported);

  // This connection was never opened, so Start fails on the client's side and the text in brackets
  // is the client's own.
  auto closed = KivConnection::Create()->CreateSubscription();
  const auto none = RaisedBy([&] { closed->Start(); });
  EXPECT_EQ(none.number, kivErrSubscriptionFailed);
  EXPECT_EQ(none.description, "Subscription failed (Cannot connect to server)");
}

// The waiting call goes over a channel of its own, so the connection's calls
// are not held up; Stop ends the wait at once and no event comes after it.
TEST(Subscription, WaitsOnAChannelOfItsOwnAndStopsAWaitingCallAtOnce) {
  SubscriptionHarness h;
  // Once the script is used up, the portal holds a Changes call for its full wait. With a minute
  // to go, the call counted at the end can only have been ended by Stop.
  h.subscription->WaitTime(60000);
  std::thread::id handlerThread;
  // The handler writes to a local of this test, so no event may come once the test has returned.
  h.subscription->Handlers().Delivery = [&](const RecordsetPtr&) {
    handlerThread = std::this_thread::get_id();
  };
  h.portal->Script(Answer(ChangesTable({{1, 7, Date::FromParts(2026, 7, 1), 1.0}}), nullptr, 1));
  h.subscription->Add({7});
  h.subscription->Start();
  ASSERT_TRUE(h.portal->WaitUntilIdle());
  // A default thread ID belongs to no thread, so the first check shows that the handler ran and
  // the second that it did not run on the thread that called Start.
  EXPECT_NE(handlerThread, std::thread::id());
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  // Two service objects of the subscription's own besides the connection's.
  EXPECT_EQ(h.harness.remoting->created.size(), 3u);

  // While it runs, each Add or Remove goes to the portal as a ChangeSubscription of its own, even
  // though a Changes call is waiting at that moment.
  h.subscription->Add({8});
  h.subscription->Remove({7});
  const auto changes = h.CallsTo("ChangeSubscription");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].added, (std::vector<std::int32_t>{8}));
  EXPECT_EQ(changes[1].removed, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(h.subscription->Attributes(), (std::vector<std::int32_t>{8}));

  h.subscription->Stop();
  EXPECT_FALSE(h.subscription->Running());
  EXPECT_EQ(h.CallsTo("Unsubscribe").size(), 1u);
  // Unsubscribe wakes the waiting call, which counts itself before it throws. The count is read
  // right after Stop, so Stop must not return before that call has ended.
  EXPECT_EQ(h.portal->EndedByUnsubscribe(), 1);
}

TEST(Subscription, ClosingTheConnectionStopsIt) {
  SubscriptionHarness h;
  h.subscription->Add({7});
  h.subscription->Start();
  ASSERT_TRUE(h.portal->WaitUntilIdle());
  h.harness.connection->CloseConnection();
  // Checked without polling, unlike after an error: CloseConnection may return only when the
  // subscription has stopped.
  EXPECT_FALSE(h.subscription->Running());
}

}  // namespace
}  // namespace kiv::testing
