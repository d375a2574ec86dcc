// Live values in-process: what Subscribe and Changes deliver from every write
// path, resuming by sequence, gaps, rights withdrawn, limits and expiry.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "change_log.hpp"
#include "database.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"
#include "support/raised_error.hpp"
#include "utc_time.hpp"

namespace kiv::testing {
namespace {

namespace PE = portal::PortalError;

// Runs subscriptions against real stores: a test subscribes, writes through the service or
// straight into the database, and collects what arrived. The sequence ties the calls together.
// Each call takes the last position the client has seen and writes back the new one, which the
// next call must pass on. Tests that need special limits or a restart open a second service on the
// same databases, so writes made through the fixture's service have to reach it as well. Waiting
// calls run on a thread of their own, and the test polls until the service counts them before it
// goes on.
struct Answer {
  RecordsetPtr changes;
  RecordsetPtr gaps;
  double sequence = 0;
};

// Changes through any service; sequence as it was written back.
Answer Collect(PortalService& service, std::string cs, const std::string& id, double after,
               std::int32_t waitMs = 0) {
  Answer answer;
  answer.sequence = after;
  auto value = service.Changes(cs, id, answer.sequence, waitMs);
  // tables points into value, so value has to stay alive until both recordsets have been taken
  // out.
  const auto& tables = *value.Get<VariantArray>();
  answer.changes = tables.at(0).As<Recordset>();
  answer.gaps = tables.at(1).As<Recordset>();
  return answer;
}

// (attribute, value) of each change, in order.
std::vector<std::pair<std::int32_t, std::string>> Values(const RecordsetPtr& changes) {
  // Columns 1 and 3 of the changes are AttributeID and Value; 0 and 2 are Sequence and DateTime.
  std::vector<std::pair<std::int32_t, std::string>> values;
  for (const auto& row : Rows(changes)) values.emplace_back(CLng(row[1]), TextOf(row[3]));
  return values;
}

class PortalSubscriptions : public ::testing::Test {
 protected:
  PortalService& service() { return *portal_.Service(); }
  std::string admin() { return portal_.ConnectionString(); }

  // sequence goes in as the position to resume after and comes back as the one to collect from. An
  // empty cs stands for the administrator.
  std::string Subscribe(const IdList& ids, double& sequence, std::string cs = {}) {
    if (cs.empty()) cs = admin();
    return TextOf(service().Subscribe(cs, ids, sequence));
  }
  // A failed ASSERT leaves only this helper, not the test that called it. An empty text from
  // CommitData means that the write succeeded.
  void Write(std::int32_t attribute, const std::string& value) {
    auto cs = admin();
    bool flag = false;
    auto table = WriteTable(attribute, value);
    ASSERT_EQ(TextOf(service().CommitData(cs, flag, table)), "");
  }
  // Samples 0, 1, ... of Flow, a minute apart from start, as `kiv-portal
  // import` writes them.
  void Import(std::int64_t start, int count) {
    std::vector<portal::Sample> samples;
    // Import(1800000000, 3) gives the times 1800000000, 1800000060 and 1800000120 with the values
    // 0, 1 and 2. The values count up, so a test can read order and completeness from them.
    for (int i = 0; i < count; ++i) samples.push_back({start + 60 * i, double(i), false});
    // This goes to the stores without passing the service under test. The path must name the same
    // attribute as flow_.
    portal::ImportSamples(portal_.Stores(), portal_.Name(), "Demo Plant/North Area/Pump P-101/Flow",
                          samples);
  }
  // A service of its own on the fixture's databases.
  std::shared_ptr<portal::KivPortalService> ServiceWith(portal::SubscriptionLimits limits) {
    // Folder and Postgres stores are the fixture's, so a Write through service() is visible to the
    // new service too.
    portal::PortalOptions options;
    options.dataFolder = portal_.DataFolder();
    options.postgresStores = portal_.Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    options.subscriptions = limits;
    return portal::KivPortalService::Open(options);
  }
  portal::Database::Lease Store() {
    // The member keeps the database open for as long as the caller holds the lease.
    database_ = portal::OpenDatabase(portal_.Stores(), portal_.Name());
    return database_->Acquire();
  }

  // Must stay ahead of the attribute ids below: members are initialised in order of declaration,
  // and those ids are looked up through portal_.
  PortalFixture portal_;
  portal::DatabasePtr database_;
  const std::int32_t flow_ =
      portal_.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  const std::int32_t setpoint_ =
      portal_.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Setpoint");
  const std::int32_t status_ =
      portal_.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Status");
};

TEST_F(PortalSubscriptions, DeliversEveryWritePathInWriteOrderAndResumesBySequence) {
  double start = 0;
  auto id = Subscribe({flow_, setpoint_}, start);
  EXPECT_EQ(id.size(), 64u);
  EXPECT_GT(start, 0);
  // Nothing yet: an answer at once, sequence unchanged.
  auto none = Collect(service(), admin(), id, start);
  EXPECT_EQ(none.changes->StoredRowCount(), 0u);
  EXPECT_EQ(none.sequence, start);

  // Two write paths are interleaved, so the expected order can't come from reading one path after
  // the other.
  Write(setpoint_, "41.5");
  Import(1800000000, 3);
  Write(setpoint_, "42");
  auto first = Collect(service(), admin(), id, start, 2000);
  EXPECT_EQ(ColumnNames(first.changes),
            (std::vector<std::string>{"Sequence", "AttributeID", "DateTime", "Value"}));
  EXPECT_EQ(ColumnNames(first.gaps),
            (std::vector<std::string>{"AttributeID", "FromSequence", "ToSequence", "StartTime",
                                      "EndTime", "Reason"}));
  auto values = Values(first.changes);
  // The wait ends with the first delivery; the rest may follow in the next.
  while (values.size() < 5) {
    // Each round resumes from the sequence of the last one. The ASSERT ends the test when a wait
    // brings nothing, so the loop can't run forever.
    auto more = Collect(service(), admin(), id, first.sequence, 2000);
    ASSERT_GT(more.changes->StoredRowCount(), 0u);
    for (auto& value : Values(more.changes)) values.push_back(value);
    first.sequence = more.sequence;
  }
  EXPECT_EQ(values,
            (std::vector<std::pair<std::int32_t, std::string>>{
                {setpoint_, "41.5"}, {flow_, "0"}, {flow_, "1"}, {flow_, "2"}, {setpoint_, "42"}}));
  // Row 0 is the first setpoint write, so row 1 is the first imported sample, and column 2 is its
  // time.
  EXPECT_EQ(Rows(Collect(service(), admin(), id, start).changes)[1][2],
            Variant(portal::DateFromSeconds(1800000000)));

  // Asking again with an older sequence gives the same again; with the last
  // one, nothing.
  auto again = Collect(service(), admin(), id, start);
  auto repeated = Values(again.changes);
  EXPECT_EQ(repeated.front(), values.front());
  auto sequences = Column(again.changes, "Sequence");
  // Compared as numbers, because as text "10" would sort before "9".
  EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end(),
                             [](auto& a, auto& b) { return std::stod(a) < std::stod(b); }));
  EXPECT_EQ(Collect(service(), admin(), id, first.sequence).changes->StoredRowCount(), 0u);

  // A new subscription that resumes after the first change gets the rest.
  double resume = CDbl(Rows(again.changes)[0][0]);
  auto second = Subscribe({flow_, setpoint_}, resume);
  // Subscribe leaves a given position as it was, so the client loses no place by resuming.
  EXPECT_EQ(resume, CDbl(Rows(again.changes)[0][0]));
  auto rest = Values(Collect(service(), admin(), second, resume).changes);
  // Resuming after "41.5" leaves 0, 1, 2 and "42", the last four of the five.
  EXPECT_EQ(rest, std::vector(values.begin() + 1, values.end()));
}

TEST_F(PortalSubscriptions, RefusesWhatIsNotValidWithClearErrors) {
  double start = 0;
  auto id = Subscribe({flow_}, start);
  auto cs = admin();
  double sequence = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t number;
  };
  const Case cases[] = {
      {"unknown attribute", [&] { service().Subscribe(cs, {999999}, sequence); }, PE::kNotFound},
      {"negative sequence",
       [&] {
         // Each case that tests a sequence uses a local one, since the calls take it by reference
         // and may write to it.
         double bad = -1;
         service().Subscribe(cs, {flow_}, bad);
       },
       PE::kInvalidArgument},
      {"fractional sequence",
       [&] {
         double bad = 1.5;
         service().Changes(cs, id, bad, 0);
       },
       PE::kInvalidArgument},
      {"sequence beyond the last",
       [&] {
         // A client can't resume from a position that the log has not reached yet.
         double bad = start + 1000;
         service().Subscribe(cs, {flow_}, bad);
       },
       PE::kInvalidArgument},
      {"negative wait",
       [&] {
         double s = start;
         service().Changes(cs, id, s, -1);
       },
       PE::kInvalidArgument},
      {"unknown subscription",
       [&] {
         double s = start;
         service().Changes(cs, std::string(64, 'a'), s, 0);
       },
       PE::kNoSubscription},
      {"another login's subscription",
       [&] {
         double s = start;
         portal_.SetPassword("viewer", "viewer-password");
         auto viewer = portal_.ConnectionString("viewer", "viewer-password");
         // The login is valid and the id exists, yet the error is the same as for an unknown id,
         // so the answer does not reveal other logins' subscriptions.
         service().Changes(viewer, id, s, 0);
       },
       PE::kNoSubscription},
      {"wrong password",
       [&] {
         auto bad = portal_.ConnectionString(PortalFixture::kAdminUser, "wrong");
         service().Unsubscribe(bad, id);
       },
       PE::kLoginFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The calls run here, not where the table is built, and all of them share cs and id by
    // reference.
    EXPECT_EQ(RaisedError(c.call).number, c.number);
  }
  // The subscription is still there; once ended, it is not.
  EXPECT_NO_THROW(Collect(service(), admin(), id, start));
  service().Unsubscribe(cs, id);
  EXPECT_EQ(RaisedError([&] { Collect(service(), admin(), id, start); }).number,
            PE::kNoSubscription);
}

TEST_F(PortalSubscriptions, LimitsAreReachedWithTheirNamesAndUncollectedSubscriptionsExpire) {
  portal::SubscriptionLimits limits;
  limits.maxLoginSubscriptions = 2;
  limits.maxAttributes = 2;
  limits.maxLoginWaitingCalls = 1;
  limits.expiry = std::chrono::seconds(1);
  auto limited = ServiceWith(limits);
  auto cs = admin();
  double start = 0;
  EXPECT_EQ(RaisedError([&] {
              limited->Subscribe(cs, {flow_, setpoint_, status_}, start);
            }).description,
            "Too many attributes in one subscription (at most 2)");
  // The refused call above must not have used up a place, or the second of these two would already
  // fail.
  auto first = TextOf(limited->Subscribe(cs, {flow_}, start));
  auto second = TextOf(limited->Subscribe(cs, {flow_}, start));
  auto third = RaisedError([&] { limited->Subscribe(cs, {flow_}, start); });
  EXPECT_EQ(third.number, PE::kLimitReached);
  EXPECT_EQ(third.description, "Too many subscriptions of this login (at most 2)");
  // first follows one attribute; two more would make three, over the limit of 2. The change is
  // refused as a whole, so adding setpoint_ alone further down still fits.
  EXPECT_EQ(RaisedError([&] {
              limited->ChangeSubscription(cs, first, {setpoint_, status_}, {});
            }).number,
            PE::kLimitReached);

  // One call of the login waits; a second at the same time is refused.
  std::thread waiting([&] { Collect(*limited, admin(), first, start, 3000); });
  // Without this the call below could start first, take the only waiting place and not be refused.
  while (limited->WaitingChanges() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(RaisedError([&] { Collect(*limited, admin(), second, start, 1000); }).description,
            "Too many waiting calls of this login (at most 1)");
  Write(setpoint_, "1");  // not followed: the wait goes on
  // Changed while its call is waiting, so the running wait has to take up the new attribute for
  // the next write to reach it.
  limited->ChangeSubscription(cs, first, {setpoint_}, {});
  Write(setpoint_, "2");
  waiting.join();

  // Nobody collects the second: it expires, and its place is free again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(RaisedError([&] { Collect(*limited, admin(), second, start); }).number,
            PE::kNoSubscription);
  // Both places were taken before, so this succeeds only if expiry gave one back.
  EXPECT_NO_THROW(limited->Subscribe(cs, {flow_}, start));
}

TEST_F(PortalSubscriptions, ALoginThatLosesReadDataStopsReceivingWithAnAccessGap) {
  portal_.SetPassword("viewer", "viewer-password");
  auto viewer = portal_.ConnectionString("viewer", "viewer-password");
  double start = 0;
  auto id = Subscribe({flow_}, start, viewer);
  Import(1800000000, 1);
  auto before = Collect(service(), viewer, id, start, 2000);
  ASSERT_EQ(before.changes->StoredRowCount(), 1u);

  // While the viewer waits, another process takes it out of its group: the
  // waiting call answers with the gap.
  Answer lost;
  // lost is written by the thread and read only after join, so it needs no lock. The minute is an
  // upper bound; the withdrawal is meant to end the wait long before.
  std::thread waiting([&] { lost = Collect(service(), viewer, id, before.sequence, 60000); });
  // WaitingChanges is called on the concrete service. The reference cast throws std::bad_cast if
  // the fixture holds another kind.
  auto& portal = dynamic_cast<portal::KivPortalService&>(service());
  while (portal.WaitingChanges() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken before the row is deleted, so it is a lower bound for the start of the gap.
  auto withdrawn = std::time(nullptr);
  {
    // The change is made in the database itself, so no call tells the service about it. The block
    // gives the lease back before the join.
    auto store = Store();
    store->Execute(
        "DELETE FROM memberships WHERE member_id = (SELECT id FROM logins WHERE name = "
        "'viewer')");
  }
  waiting.join();
  ASSERT_EQ(lost.gaps->StoredRowCount(), 1u);
  auto gap = Rows(lost.gaps)[0];
  EXPECT_EQ(CLng(gap[0]), flow_);
  // The gap begins after the last change the viewer received, and its missing ToSequence leaves it
  // open.
  EXPECT_GT(CDbl(gap[1]), before.sequence);
  EXPECT_TRUE(gap[2].IsNull());
  // Lost from when the right went, with no end.
  ASSERT_FALSE(gap[3].IsNull());
  EXPECT_GE(CDbl(gap[3]), CDbl(Variant(portal::DateFromSeconds(withdrawn))));
  EXPECT_LE(CDbl(gap[3]), CDbl(Variant(portal::DateFromSeconds(std::time(nullptr)))));
  EXPECT_TRUE(gap[4].IsNull());
  EXPECT_EQ(TextOf(gap[5]), "access");
  EXPECT_EQ(lost.changes->StoredRowCount(), 0u);
  // Later samples do not come; the gap, once passed, neither.
  Import(1800000600, 2);
  // Collecting from lost.sequence moves past the gap, so the samples just imported must bring
  // neither rows nor a second gap.
  auto after = Collect(service(), viewer, id, lost.sequence, 300);
  EXPECT_EQ(after.changes->StoredRowCount(), 0u);
  EXPECT_EQ(after.gaps->StoredRowCount(), 0u);
}

TEST_F(PortalSubscriptions, ASlowSubscriberLosesNothingAndATrimmedLogIsAGap) {
  portal::SubscriptionLimits limits;
  // Ten rows against the 50 samples imported below, so the buffer must overflow.
  limits.bufferRows = 10;
  auto small = ServiceWith(limits);
  auto cs = admin();
  double start = 0;
  auto id = TextOf(small->Subscribe(cs, {flow_}, start));
  Collect(*small, admin(), id, start);  // the feed runs
  // Noted before the import, as the lower bound for the end of the gap checked further down.
  auto firstWritten = std::time(nullptr);
  Import(1800000000, 50);
  // Past its buffer the subscription reads the log back: all 50, in order.
  std::vector<std::pair<std::int32_t, std::string>> values;
  double at = start;
  while (values.size() < 50) {
    auto answer = Collect(*small, admin(), id, at, 2000);
    // Overflowing the buffer is not a loss, so no answer on the way may report a gap.
    ASSERT_EQ(answer.gaps->StoredRowCount(), 0u);
    ASSERT_GT(answer.changes->StoredRowCount(), 0u);
    for (auto& value : Values(answer.changes)) values.push_back(value);
    at = answer.sequence;
  }
  ASSERT_EQ(values.size(), 50u);
  // The import wrote i as the value of sample i, so this shows that nothing is missing, doubled or
  // out of order.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(values[i].second, std::to_string(i));

  // The log forgets what it held but its newest change: a client resuming
  // from before gets a gap, then what the log still has.
  {
    auto store = Store();
    portal::TrimChanges(*store, std::numeric_limits<std::int64_t>::max());
  }
  // After this the log holds two changes: 49 from the first import and this one, whose value is 0
  // again.
  Import(1800010000, 1);
  // A copy, since Subscribe takes the sequence by reference and start is needed again below.
  double old = start;
  auto resumed = TextOf(small->Subscribe(cs, {flow_}, old));
  auto answer = Collect(*small, admin(), resumed, old, 2000);
  ASSERT_EQ(answer.gaps->StoredRowCount(), 1u);
  auto gap = Rows(answer.gaps)[0];
  // Trimming concerns the log as a whole, so the gap names no attribute, unlike one for lost
  // access.
  EXPECT_TRUE(gap[0].IsNull());
  // The client had everything up to start, so the first change it may have missed is the next one.
  EXPECT_EQ(CDbl(gap[1]), start + 1);
  // Unknown start; it ends when the oldest change kept (the first import's
  // last sample) was stored.
  EXPECT_TRUE(gap[3].IsNull());
  ASSERT_FALSE(gap[4].IsNull());
  EXPECT_GE(CDbl(gap[4]), CDbl(Variant(portal::DateFromSeconds(firstWritten))));
  EXPECT_LE(CDbl(gap[4]), CDbl(Variant(portal::DateFromSeconds(std::time(nullptr)))));
  EXPECT_EQ(TextOf(gap[5]), "trimmed");
  auto kept = Values(answer.changes);
  while (kept.size() < 2) {
    answer = Collect(*small, admin(), resumed, answer.sequence, 2000);
    ASSERT_GT(answer.changes->StoredRowCount(), 0u);
    // The gap came with the first answer and must not be repeated in later ones.
    EXPECT_EQ(answer.gaps->StoredRowCount(), 0u);
    for (auto& value : Values(answer.changes)) kept.push_back(value);
  }
  EXPECT_EQ(kept, (std::vector<std::pair<std::int32_t, std::string>>{{flow_, "49"}, {flow_, "0"}}));
}

TEST_F(PortalSubscriptions, AfterARestartTheClientSubscribesAgainAndLosesNothing) {
  double start = 0;
  auto before = ServiceWith({});
  auto cs = admin();
  auto id = TextOf(before->Subscribe(cs, {setpoint_}, start));
  Write(setpoint_, "1");
  auto first = Collect(*before, admin(), id, start, 2000);
  ASSERT_EQ(first.changes->StoredRowCount(), 1u);
  // Later writes go through the fixture's own service, so they reach the database while this one
  // is gone.
  before.reset();  // the daemon stops
  Write(setpoint_, "2");
  Write(setpoint_, "3");
  auto after = ServiceWith({});
  // Subscription ids do not survive the service that gave them out, but the sequence does, as the
  // log is in the database.
  EXPECT_EQ(RaisedError([&] { Collect(*after, admin(), id, first.sequence); }).number,
            PE::kNoSubscription);
  double last = first.sequence;
  auto again = TextOf(after->Subscribe(cs, {setpoint_}, last));
  // Both changes made in between must come at once, as this call does not wait.
  EXPECT_EQ(
      Values(Collect(*after, admin(), again, last).changes),
      (std::vector<std::pair<std::int32_t, std::string>>{{setpoint_, "2"}, {setpoint_, "3"}}));
}

}  // namespace
}  // namespace kiv::testing
