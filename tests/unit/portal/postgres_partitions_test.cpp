// The samples' partitions on PostgreSQL: a sample of any time is stored, a
// new partition takes the default partition's rows of its span, new
// databases are partitioned by month ahead of time, and retention drops
// whole old partitions only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "database.hpp"
#include "portal_test_helpers.hpp"
#include "postgres.hpp"
#include "postgres_upkeep.hpp"
#include "support/portal_fixture.hpp"
#include "utc_time.hpp"

namespace kiv::testing {
namespace {

class PostgresPartitions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
    portal_ = std::make_unique<PortalFixture>();
    flow_ = AttributeId(*portal_->Service(), portal_->ConnectionString(),
                        {"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  }

  std::string Uri() const { return portal_->Stores().postgres.at(portal_->Name()); }

  std::string Query(const std::string& sql) const {
    portal::PostgresConnection connection(Uri());
    auto& row = connection.Prepare(sql);
    return row.Step() ? row.Text(0) : std::string("(none)");
  }

  // Where the attribute's sample at the time is kept.
  std::string Kept(const std::string& at) const {
    return Query("SELECT tableoid::regclass::text FROM samples WHERE attribute_id = " +
                 std::to_string(flow_) + " AND t = " + std::to_string(*portal::ParseUtcText(at)));
  }

  // The number of samples DataRequest answers for the attribute between the
  // two times.
  std::size_t Read(const std::string& from, const std::string& to) const {
    auto table = RequestTable({{flow_, "", "STARTDATETIME", from}, {flow_, "", "ENDDATETIME", to}});
    auto cs = portal_->ConnectionString();
    auto answer = portal_->Service()->DataRequest(cs, false, table);
    return answer.template Get<VariantArray>()->at(0).template As<Recordset>()->StoredRowCount();
  }

  void Insert(const std::string& at) const {
    portal::PostgresConnection connection(Uri());
    connection.Execute("INSERT INTO samples(attribute_id, t, value) VALUES (" +
                       std::to_string(flow_) + ", " + std::to_string(*portal::ParseUtcText(at)) +
                       ", 1.5)");
  }

  std::vector<std::string> Make() const {
    portal::PostgresConnection connection(Uri());
    return portal::MakeSamplePartitions(connection);
  }

  std::unique_ptr<PortalFixture> portal_;
  std::int32_t flow_ = 0;
};

// A database of schema version 1 (by year, 2000 to 2049) with history
// before and after those years in its default partition: the migration
// keeps the yearly span and moves that history into partitions of its own.
TEST_F(PostgresPartitions, AnEarlierDatabaseKeepsItsYearsAndItsDefaultIsEmptiedByTheMigration) {
  portal::PostgresConnection connection(Uri());
  const std::string schema = "kiv_version1_" + std::to_string(getpid());
  connection.Execute("CREATE SCHEMA " + schema + "; SET search_path TO " + schema);
  connection.Execute(portal::PostgresMigrations()[0]);
  connection.Execute(
      "CREATE TABLE kiv_schema(version INTEGER NOT NULL); INSERT INTO kiv_schema VALUES (1);"
      // The samples alone matter here, not the elements they belong to.
      "ALTER TABLE samples DROP CONSTRAINT samples_attribute_id_fkey;"
      "INSERT INTO samples(attribute_id, t, value) VALUES (7, 631152000, 1), (7, 2524608000, 2),"
      " (7, 1577836800, 3)");
  portal::Migrate(connection);
  EXPECT_EQ(portal::SchemaVersion(connection),
            portal::CurrentSchemaVersion(portal::Engine::Postgres));
  auto& kept = connection.Prepare(
      "SELECT (SELECT span FROM kiv_partition_span) || ' ' || string_agg(tableoid::regclass::text,"
      " ' ' ORDER BY t) FROM samples");
  ASSERT_TRUE(kept.Step());
  EXPECT_EQ(kept.Text(0), "year samples_1990 samples_2020 samples_2050");
  kept.Reset();
  connection.Execute("DROP SCHEMA " + schema + " CASCADE");
}

TEST_F(PostgresPartitions, ANewDatabaseIsPartitionedByMonthAheadWithNothingInTheDefault) {
  EXPECT_EQ(Query("SELECT span FROM kiv_partition_span"), "month");
  // The current month and the next two.
  EXPECT_EQ(Query("SELECT count(*) FROM generate_series(0, 2) n WHERE to_regclass('samples_' ||"
                  " to_char(now() AT TIME ZONE 'UTC' + n * interval '1 month', 'YYYYMM'))"
                  " IS NOT NULL"),
            "3");
  EXPECT_EQ(Query("SELECT count(*) FROM samples_other"), "0");
  EXPECT_EQ(Kept("2024-01-01 11:00:00"), "samples_202401");
  EXPECT_EQ(Query("SELECT to_regclass('samples_2024') IS NULL"), "t");
  // Opened again, a daemon makes nothing twice.
  EXPECT_TRUE(Make().empty());
}

TEST_F(PostgresPartitions, SamplesOutsideEveryPartitionAreStoredAndMovedByTheirNewPartition) {
  struct Case {
    std::string span;
    std::string later, earlier;
    std::vector<std::string> made;
  };
  for (const auto& c : {Case{"month",
                             "2050-03-01 00:00:00",
                             "1990-06-30 23:59:59",
                             {"samples_199006", "samples_205003"}},
                        // The span of a database made by an earlier portal.
                        Case{"year",
                             "2051-03-01 00:00:00",
                             "1989-06-30 23:59:59",
                             {"samples_1989", "samples_2051"}}}) {
    Query("UPDATE kiv_partition_span SET span = '" + c.span + "' RETURNING span");
    Insert(c.later);
    Insert(c.earlier);
    EXPECT_EQ(Kept(c.later), "samples_other") << c.span;
    EXPECT_EQ(Read(c.earlier, c.earlier), 1u) << c.span;
    // The spans the default holds first; by year, the years ahead too.
    auto made = Make();
    made.resize(std::min<std::size_t>(made.size(), 2));
    EXPECT_EQ(made, c.made) << c.span;
    EXPECT_EQ(Kept(c.earlier), c.made[0]) << c.span;
    EXPECT_EQ(Kept(c.later), c.made[1]) << c.span;
    EXPECT_EQ(Read(c.later, c.later), 1u) << c.span;
  }
  EXPECT_EQ(Query("SELECT count(*) FROM samples_other"), "0");
  // A time no partition can hold is stored in the default and read back.
  Query("INSERT INTO samples(attribute_id, t, value) VALUES (" + std::to_string(flow_) +
        ", 9223372036854775807, 2) RETURNING t");
  EXPECT_TRUE(Make().empty());
  EXPECT_EQ(Query("SELECT count(*) FROM samples_other"), "1");
}

TEST_F(PostgresPartitions, ARunningDaemonMakesTheNextSpansAsItsClockMovesOn) {
  const std::int64_t now = std::time(nullptr);
  std::atomic<std::int64_t> clock{now};
  portal::SetPartitionClock([&] { return clock.load(); });
  struct Restore {
    ~Restore() { portal::SetPartitionClock({}); }
  } restore;
  auto month = [&](std::int64_t at) {
    return "samples_" + Query("SELECT to_char(to_timestamp(" + std::to_string(at) +
                              ") AT TIME ZONE 'UTC', 'YYYYMM')");
  };
  auto exists = [&](const std::string& name) {
    return Query("SELECT to_regclass('" + name + "') IS NOT NULL") == "t";
  };
  constexpr std::int64_t kDay = 86400;
  // A sample beyond the spans made ahead waits in the default partition.
  const auto later = now + 150 * kDay;
  Query("INSERT INTO samples(attribute_id, t, value) VALUES (" + std::to_string(flow_) + ", " +
        std::to_string(later) + ", 2) RETURNING t");
  ASSERT_FALSE(exists(month(later)));
  auto call = [&] { EXPECT_GT(Read("2024-01-01 11:00:00", "2024-01-01 11:09:00"), 0u); };
  call();
  // Within the hour nothing is due.
  clock = now + 1800;
  call();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(exists(month(now + 100 * kDay)));

  // The next call starts the upkeep and does not wait for it.
  clock = now + 100 * kDay;
  call();
  for (int i = 0; i < 100 && !exists(month(later)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Its month and the next two (50 days on is one of them).
  for (auto at : {now + 100 * kDay, later}) {
    EXPECT_TRUE(exists(month(at))) << month(at);
  }
  EXPECT_EQ(Kept(Query("SELECT to_char(to_timestamp(" + std::to_string(later) +
                       ") AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')")),
            month(later));
  EXPECT_EQ(Query("SELECT count(*) FROM samples_other"), "0");
}

TEST_F(PostgresPartitions, RetentionDropsOnlyWholePartitionsBeforeTheCut) {
  Insert("2023-12-31 23:59:59");
  Make();
  portal::PostgresConnection connection(Uri());
  // The cut inside January 2024 keeps that month whole.
  EXPECT_EQ(portal::DropSamplePartitions(connection, *portal::ParseUtcText("2024-01-01 11:05:00")),
            std::vector<std::string>{"samples_202312"});
  EXPECT_EQ(Read("2023-12-01 00:00:00", "2023-12-31 23:59:59"), 0u);
  EXPECT_EQ(Read("2024-01-01 11:00:00", "2024-01-01 11:09:00"), 10u);
  EXPECT_TRUE(portal::DropSamplePartitions(connection, *portal::ParseUtcText("2024-01-31 23:59:59"))
                  .empty());
  EXPECT_EQ(Query("SELECT to_regclass('samples_other') IS NOT NULL"), "t");
  // A sample written later into a dropped span is stored in the default.
  Insert("2023-12-15 00:00:00");
  EXPECT_EQ(Read("2023-12-01 00:00:00", "2023-12-31 23:59:59"), 1u);
}

}  // namespace
}  // namespace kiv::testing
