// What a call costs the PostgreSQL server (statements counted by the
// server's pg_stat_statements, for a role of the test's own), and that a
// login, membership or right changed through one daemon holds at another
// for its very next call. The tests run where CTest starts a cluster
// (tests/postgres).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "kiv/enums.hpp"
#include "portal_admin.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "postgres.hpp"
#include "postgres_series.hpp"
#include "support/portal_fixture.hpp"
#include "time_series.hpp"

namespace kiv::testing {
namespace {

class PostgresCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
    portal_ = std::make_unique<PortalFixture>();
  }

  std::string Uri() const { return portal_->Stores().postgres.at(portal_->Name()); }

  // A service on the fixture's database, as a daemon of its own would be;
  // its sessions log in to the server as role when one is given.
  std::shared_ptr<portal::KivPortalService> Daemon(const std::string& role = {}) const {
    auto uri = Uri();
    if (!role.empty()) {
      auto at = uri.find("kiv@");
      EXPECT_NE(at, std::string::npos) << "the test cluster's URI names the user kiv";
      uri = uri.substr(0, at) + role + "@" + uri.substr(at + 4);
    }
    portal::PortalOptions options;
    options.dataFolder = portal_->DataFolder();
    options.postgresStores = {{portal_->Name(), uri}};
    options.hashCost = portal::HashCost::Minimum;
    return portal::KivPortalService::Open(options);
  }

  void Run(const std::string& sql) const {
    portal::WithDatabase(portal_->Stores(), portal_->Name(),
                         [&](portal::Connection& c) { c.Execute(sql); });
  }

  std::unique_ptr<PortalFixture> portal_;
};

// The statements the server ran for the sessions of one role.
class StatementCount {
 public:
  explicit StatementCount(const std::string& uri)
      : role_("kiv_count_" + std::to_string(getpid())), admin_(uri) {
    admin_.Execute("CREATE EXTENSION IF NOT EXISTS pg_stat_statements SCHEMA public");
    admin_.Execute("DROP ROLE IF EXISTS " + role_);
    admin_.Execute("CREATE ROLE " + role_ + " LOGIN SUPERUSER");
  }
  ~StatementCount() {
    try {
      admin_.Execute("DROP ROLE IF EXISTS " + role_);
    } catch (const std::exception&) {
      // A session of the role is still open: the throw-away cluster keeps it.
    }
  }
  const std::string& Role() const { return role_; }
  void Reset() { Number("SELECT 0 FROM public.pg_stat_statements_reset(" + Oid() + ")"); }
  std::int64_t Statements() {
    return Number(
        "SELECT CAST(coalesce(sum(calls), 0) AS BIGINT) FROM public.pg_stat_statements"
        " WHERE userid = " +
        Oid());
  }

 private:
  std::string Oid() const { return "(SELECT oid FROM pg_roles WHERE rolname = '" + role_ + "')"; }
  std::int64_t Number(const std::string& sql) {
    auto& row = admin_.Prepare(sql);
    row.Step();
    auto value = row.Int(0);
    row.Reset();
    return value;
  }

  std::string role_;
  portal::PostgresConnection admin_;
};

TEST_F(PostgresCalls, ElementsAndDataRequestRunAFewStatementsEach) {
  StatementCount count(Uri());
  auto daemon = Daemon(count.Role());
  auto cs = portal_->ConnectionString();
  auto flow = portal_->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  auto pump = portal_->ItemId({"Demo Plant", "North Area", "Pump P-101"});
  ASSERT_GT(flow, 0);
  auto elements = [&](std::int32_t type, std::int32_t id) {
    auto myCs = cs;
    return daemon->Elements(myCs, type, id)->StoredRowCount();
  };
  auto request = [&] {
    auto myCs = cs;
    RecordsetPtr table = RequestTable({{flow, "", "STARTDATETIME", "2024-01-01 11:00:00"},
                                       {flow, "", "ENDDATETIME", "2024-01-01 12:00:00"}});
    return daemon->DataRequest(myCs, false, table);
  };
  // The first calls log in (the password checked once) and prepare.
  ASSERT_GT(elements(kivTypeItem, -1), 0u);
  ASSERT_GT(elements(kivTypeAttribute, pump), 0u);
  ASSERT_FALSE(request().IsEmpty());

  constexpr int kCalls = 20;
  struct Case {
    const char* call;
    std::function<void()> run;
    std::int64_t most;  // statements per call
  } cases[] = {
      {"Elements of the top level", [&] { elements(kivTypeItem, -1); }, 2},
      {"Elements of an item's attributes", [&] { elements(kivTypeAttribute, pump); }, 3},
      {"DataRequest of one attribute", [&] { request(); }, 3},
  };
  for (const auto& c : cases) {
    count.Reset();
    for (int i = 0; i < kCalls; ++i) c.run();
    EXPECT_LE(count.Statements(), c.most * kCalls) << c.call;
    EXPECT_GE(count.Statements(), kCalls) << c.call << ": the count counts";
  }
}

TEST_F(PostgresCalls, ChangesThroughOneDaemonHoldAtTheOtherForItsNextCall) {
  Run("INSERT INTO logins(name, is_group, system_rights) VALUES ('test viewers', 1, " +
      std::to_string(kivAccessView) +
      "), ('test operator', 0, 0);"
      " INSERT INTO memberships(group_id, member_id)"
      " SELECT g.id, u.id FROM logins g, logins u WHERE g.name = 'test viewers' AND u.name = 'test "
      "operator'");
  portal_->SetPassword("test operator", "first");
  auto other = Daemon();
  auto cs = portal_->ConnectionString("test operator", "first");
  auto topItems = [&](std::string myCs) {
    std::int32_t top = -1;
    return other->Elements(myCs, kivTypeItem, top);
  };
  auto all = topItems(portal_->ConnectionString())->StoredRowCount();
  ASSERT_GT(all, 0u);
  ASSERT_EQ(topItems(cs)->StoredRowCount(), all) << "the group's right to view";

  // Each change is committed by another session than the daemon's, as
  // another daemon's would be, after the daemon served the login.
  Run("UPDATE logins SET system_rights = 0 WHERE name = 'test viewers'");
  EXPECT_EQ(topItems(cs)->StoredRowCount(), 0u) << "the group's right taken away";
  Run("UPDATE logins SET system_rights = " + std::to_string(kivAccessView) +
      " WHERE name = 'test operator'");
  EXPECT_EQ(topItems(cs)->StoredRowCount(), all) << "the login's own right given";
  Run("UPDATE logins SET system_rights = 0 WHERE name = 'test operator'; UPDATE logins SET "
      "system_rights = " +
      std::to_string(kivAccessView) + " WHERE name = 'test viewers'");
  EXPECT_EQ(topItems(cs)->StoredRowCount(), all);
  Run("DELETE FROM memberships WHERE member_id = (SELECT id FROM logins WHERE name = 'test "
      "operator')");
  EXPECT_EQ(topItems(cs)->StoredRowCount(), 0u) << "the membership ended";

  portal_->SetPassword("test operator", "second");
  EXPECT_EQ(ErrorNumberOf([&] { topItems(cs); }), portal::PortalError::kLoginFailed)
      << "the old password after a change";
  auto renewed = portal_->ConnectionString("test operator", "second");
  EXPECT_NO_THROW(topItems(renewed));
  Run("DELETE FROM logins WHERE name = 'test operator'");
  EXPECT_EQ(ErrorNumberOf([&] { topItems(renewed); }), portal::PortalError::kLoginFailed)
      << "a deleted login";
}

TEST_F(PostgresCalls, RawSamplesStreamAsTheStatementReadsThem) {
  auto flow = portal_->AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  ASSERT_GT(flow, 0);
  auto id = std::to_string(flow);
  // Before 1970 (the demo's samples are in 2024): Nulls, the values a text
  // form may change, and enough rows for many messages of the stream.
  Run("INSERT INTO samples(attribute_id, t, value) VALUES (" + id + ", -90000, NULL), (" + id +
      ", -86401, 'NaN'), (" + id + ", -86400, 'Infinity'), (" + id + ", -3, '-Infinity'), (" + id +
      ", -2, -0.0), (" + id + ", -1, 4.9e-324), (" + id + ", 0, 0.1), (" + id +
      ", 1, 1.7976931348623157e308);"
      " INSERT INTO samples(attribute_id, t, value) SELECT " +
      id +
      ", -100000 - n, CASE WHEN n % 7 = 0 THEN NULL ELSE random() * 1e6 - 5e5 END"
      " FROM generate_series(1, 70000) AS n");
  portal::PostgresConnection connection(Uri());
  auto& statement = connection.Prepare(
      "SELECT t, value FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t");
  // A few rows come from one prepared statement, many by COPY.
  for (std::int64_t from : {std::int64_t{-90000}, std::int64_t{-200000}}) {
    portal::RequestParameters range;
    range.start = from;
    range.end = 1;
    range.maxRows = 1'000'000;
    statement.Reset();
    statement.Bind(1, std::int64_t{flow}).Bind(2, range.start).Bind(3, range.end);
    std::vector<portal::Sample> expected;
    while (statement.Step()) {
      auto value = statement.RealOrNull(1);
      expected.push_back({statement.Int(0), value.value_or(0.0), !value});
    }
    statement.Reset();
    ASSERT_EQ(expected.size(), from == -90000 ? 8u : 70008u);

    auto streamed = portal::ReadSeries(connection, flow, range);
    ASSERT_EQ(streamed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto &a = streamed[i], &b = expected[i];
      ASSERT_EQ(a.time, b.time) << i;
      ASSERT_EQ(a.null, b.null) << a.time;
      if (std::isnan(b.value)) {
        EXPECT_TRUE(std::isnan(a.value)) << a.time;
      } else {
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0)
            << a.time << ": " << a.value << " for " << b.value;
      }
    }
  }
  portal::RequestParameters range;
  range.start = -200000;
  range.end = 1;
  range.maxRows = 3;
  auto first = portal::ReadSeries(connection, flow, range);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first.back().time, -100000 - 70000 + 2);

  // A reader that gives up stops the read; the connection serves on.
  range.maxRows = 1'000'000;
  std::size_t taken = 0;
  EXPECT_THROW(portal::StreamRawSamplesFromPostgres(connection, flow, range, 1'000'000,
                                                    [&](const portal::Sample&) {
                                                      if (++taken == 10) throw Error(1, "", "full");
                                                    }),
               Error);
  EXPECT_EQ(taken, 10u);
  EXPECT_EQ(portal::ReadSeries(connection, flow, range).size(), 70008u);
}

}  // namespace
}  // namespace kiv::testing
