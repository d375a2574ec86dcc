// Rollups: the exact sums they are made of, answers from them equal to the
// same requests computed from the samples (random data, partial buckets at
// both ends, the repeated autumn hour, Nulls, overwrites, row limits), and
// every write path keeping them equal to a rebuild from the samples.
#include "rollups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "database.hpp"
#include "exact_sum.hpp"
#include "portal_admin.hpp"
#include "portal_test_helpers.hpp"
#include "schema_description.hpp"
#include "sqlite.hpp"
#include "support/portal_fixture.hpp"
#include "time_series.hpp"
#include "utc_time.hpp"

namespace kiv::testing {
namespace {

using portal::Aggregate;
using portal::ExactSum;
using portal::RequestParameters;
using portal::Sample;

// Feeds the values one at a time into an ExactSum and rounds only when Value() is read, so the
// result should depend on which values went in and not on their order.
double Sum(const std::vector<double>& values) {
  ExactSum sum;
  for (double value : values) sum.Add(value);
  return sum.Value();
}

// Runs each case in six shuffled orders, and each order both as one sum and as two halves merged
// through text. Neither the order nor the grouping may change a single bit of the result.
TEST(ExactSum, RoundsTheExactSumOnceWhateverTheOrderOrSplit) {
  // Sums whose values added one by one lose digits; the expected doubles
  // are the exact sums rounded to nearest.
  struct Case {
    std::vector<double> values;
    double sum;
  };
  // Doubles near 1e16 lie 2 apart, so plain adding turns 1e16 + 1 back into 1e16 and the first
  // case into 0. Ten times 0.1 comes to 0.9999999999999999 when added step by step. 2^53 + 1 lies
  // half-way between two doubles and goes to the even one, 2^53, while a second 1.0 reaches 2^53 +
  // 2 exactly. A lone -0.0 and an empty list both have to give +0.0.
  const std::vector<Case> cases{
      {{1e16, 1.0, -1e16}, 1.0},
      {std::vector<double>(10, 0.1), 1.0},
      {{1e100, 1.0, -1e100, 1e-100, 1e50, -1.0, -1e50}, 1e-100},
      // Half-way between two doubles, tipped up by a tiny third value.
      {{1e16, 1.0, 1e-16}, 10000000000000002.0},
      {{0x1p53, 1.0}, 0x1p53},
      {{0x1p53, 1.0, 1.0}, 0x1p53 + 2.0},
      {{-0.0}, 0.0},
      {{}, 0.0},
  };
  // A fixed seed makes a failing shuffle come back on the next run.
  std::mt19937_64 random(7);
  for (const auto& [values, expected] : cases) {
    auto shuffled = values;
    for (int round = 0; round < 6; ++round) {
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      // Comparing the bits leaves no tolerance and also tells -0.0 from 0.0, which == on doubles
      // treats as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(Sum(shuffled)), std::bit_cast<std::uint64_t>(expected))
          << expected;
      // Split in two, each half's sum kept as text and merged.
      auto middle = shuffled.size() / 2;
      // With one value the middle is 0, so left stays empty and right takes the value; with none,
      // both are empty. The short cases therefore also cover merging into an empty sum and turning
      // an empty sum into text and back.
      ExactSum left, right;
      for (std::size_t i = 0; i < shuffled.size(); ++i)
        (i < middle ? left : right).Add(shuffled[i]);
      // The text form has to keep the whole exact state and not just the rounded value, or the
      // merged halves would lose the digits that the first check found intact.
      auto restored = ExactSum::FromText(right.Text());
      ASSERT_TRUE(restored);
      left.Merge(*restored);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(left.Value()), std::bit_cast<std::uint64_t>(expected));
    }
  }
}

// Inexactness can come from an infinite input, from finite inputs that overflow, or from merging a
// sum that is already inexact. Value() still returns the infinity, so a caller has to ask Exact()
// to tell the cases apart.
TEST(ExactSum, AnInfiniteValueOrAnOverflowLeavesTheSumInexact) {
  const double max = std::numeric_limits<double>::max();
  ExactSum infinite;
  infinite.Add(1.0);
  infinite.Add(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(infinite.Exact());
  EXPECT_EQ(infinite.Value(), std::numeric_limits<double>::infinity());
  ExactSum overflow;
  overflow.Add(max);
  // Both inputs are finite; it is their total, twice the largest double, that has no finite
  // double.
  overflow.Add(max);
  EXPECT_FALSE(overflow.Exact());
  // The receiving sum is empty here, so the merge alone has to carry the inexact state over.
  ExactSum merged;
  merged.Merge(infinite);
  EXPECT_FALSE(merged.Exact());
  // Trailing characters, a spelled-out infinity and a number beyond the range of a double each
  // give an empty result instead of a partly read sum.
  for (const char* bad : {"1 x", "inf", "1e999"}) EXPECT_FALSE(ExactSum::FromText(bad)) << bad;
}

// One stored rollup in a form that can be compared whole. The sum stays as text, so two rows are
// equal only if the stored parts agree, which is stricter than comparing rounded totals.
struct Row {
  std::int64_t width, t, samples, values;
  std::string sum;
  // Holds min_value, max_value, first_value and last_value, in that order.
  std::vector<double> extremes;
  bool operator==(const Row&) const = default;
};

class PortalRollups : public ::testing::Test {
 protected:
  // The id is looked up by path for each test, since every test gets a fixture object of its own.
  void SetUp() override {
    flow_ = portal_.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  }

  template <class Work>
  void WithConnection(Work&& work) {
    // Work runs inside a callback, so an ASSERT or a return in it leaves just the lambda. The test
    // around it goes on, and results have to be carried out through captured variables.
    portal::WithDatabase(portal_.Stores(), portal_.Name(), work);
  }

  std::vector<Row> Rollups() {
    std::vector<Row> rows;
    WithConnection([&](portal::Connection& connection) {
      // The fixed order by width and t lets two reads be compared position by position. The column
      // order matters too, because the code below reads by number: 0 to 3 are the integers, 4 the
      // sum, 5 to 8 the extremes.
      auto& select = connection.Prepare(
          "SELECT width, t, samples, value_count, sum_parts, min_value, max_value, first_value,"
          " last_value FROM sample_rollups WHERE attribute_id = ?1 ORDER BY width, t");
      select.Bind(1, flow_);
      while (select.Step()) {
        // A Null sum becomes the word "null", which keeps it distinct from an empty text.
        Row row{select.Int(0),
                select.Int(1),
                select.Int(2),
                select.Int(3),
                select.IsNull(4) ? "null" : select.Text(4),
                {}};
        for (int column = 5; column <= 8; ++column) {
          // A double has no Null of its own, so -1.0 takes its place in the comparison.
          row.extremes.push_back(select.IsNull(column) ? -1.0 : select.Real(column));
        }
        rows.push_back(row);
      }
      // The statement is held by reference and outlives this block, so its read is ended here.
      select.Reset();
    });
    return rows;
  }

  // The rollups as the writes left them equal the ones rebuilt from the
  // samples.
  void ExpectRollupsAsRebuilt() {
    // The maintained rows have to be read before the rebuild replaces them. The check for
    // emptiness keeps two empty lists from passing as equal. Afterwards the database holds the
    // rebuilt rows, so whatever a test checks next reads those.
    auto maintained = Rollups();
    EXPECT_FALSE(maintained.empty());
    portal::RebuildRollups(portal_.Stores(), portal_.Name());
    EXPECT_EQ(maintained, Rollups());
  }

  // Random samples over [start, start + span): values of many magnitudes
  // (so that sums added one by one in other groupings round differently),
  // one in twenty Null.
  std::vector<Sample> RandomSamples(std::mt19937_64& random, std::int64_t start, std::int64_t span,
                                    std::size_t count) {
    // The distribution includes both its ends, hence the - 1 that keeps start + span out.
    std::uniform_int_distribution<std::int64_t> time(start, start + span - 1);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-4, 9);
    std::vector<std::int64_t> times(count);
    for (auto& t : times) t = time(random);
    std::sort(times.begin(), times.end());
    // unique removes only neighbouring duplicates, so the sort has to come first. Repeated draws
    // are dropped, so the result can hold fewer than count samples, in ascending order of time.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<Sample> samples;
    for (auto t : times) {
      // A Null sample carries 0.0 as its value. Code that counted it as a real zero would get a
      // different average or minimum from the random data.
      bool null = random() % 20 == 0;
      samples.push_back(
          {t, null ? 0.0 : mantissa(random) * std::pow(10.0, exponent(random)), null});
    }
    return samples;
  }

  // Whether the rollups answered parameters, with each result the bit-equal
  // of the one computed from the samples.
  bool ExpectAnswersAsFromSamples(const RequestParameters& parameters, const std::string& label) {
    // Stays false if the rollups decline the request. Nothing is compared then, so a caller has to
    // check the returned value to know that a comparison took place.
    bool rolled = false;
    WithConnection([&](portal::Connection& connection) {
      std::vector<Sample> fromRollups;
      rolled = portal::ReadFromRollups(connection, flow_, parameters, fromRollups);
      auto fromSamples = portal::ReadSeriesFromSamples(connection, flow_, parameters);
      if (!rolled) return;
      // The sizes are checked first because the loop indexes both lists by the length of
      // fromSamples.
      ASSERT_EQ(fromRollups.size(), fromSamples.size()) << label;
      for (std::size_t i = 0; i < fromSamples.size(); ++i) {
        const auto& a = fromRollups[i];
        const auto& b = fromSamples[i];
        ASSERT_EQ(a.time, b.time) << label << " row " << i;
        ASSERT_EQ(a.null, b.null) << label << " row " << i;
        // Bits are compared because a sum put together from buckets must round exactly as one
        // taken over the samples; a tolerance would hide a difference in the last digit.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value))
            << label << " row " << i << ": " << a.value << " against " << b.value;
      }
    });
    return rolled;
  }

  PortalFixture portal_;
  std::int64_t flow_ = 0;
};

TEST_F(PortalRollups, AnswerAsTheSamplesDoOnRandomDataThroughEveryWritePath) {
  // Four days from 23 October reach past the 25th, so the random history covers the hour that
  // occurs twice.
  const auto start = *portal::ParseUtcText("2026-10-23 00:00:00");
  constexpr std::int64_t kDay = 86'400;
  std::mt19937_64 random(23);
  // Imported history, a one-second run written over part of it, and an
  // overwrite of random times (some Null now).
  portal::ImportSamples(portal_.Stores(), portal_.Name(), "Demo Plant/North Area/Pump P-101/Flow",
                        RandomSamples(random, start, 4 * kDay, 30'000));
  std::uniform_real_distribution<double> wave(-500.0, 500.0);
  // The run starts 1,234 seconds, or 20 minutes 34 seconds, after midnight and lasts 7,200
  // seconds. It begins and ends inside a minute, so the buckets at its edges mix new samples with
  // imported ones.
  portal::CreateSamples(portal_.Stores(), portal_.Name(), flow_, start + kDay + 1234, 1, 7'200,
                        [&](std::int64_t) { return wave(random); });
  // The 8,000 draws spread over two days that contain the whole one-second run. About 330 of them
  // (8,000 * 7,200 / 172,800) fall into it, where every second already has a sample.
  auto again = RandomSamples(random, start + kDay, 2 * kDay, 8'000);
  WithConnection(
      [&](portal::Connection& connection) { portal::InsertSamples(connection, flow_, again); });
  // Checked after all three writes, so a bucket left stale by any of them shows here before the
  // answers are compared.
  ExpectRollupsAsRebuilt();

  // The repeated hour of 25 October 2026 in central Europe is 00:00 to
  // 02:00 UTC: local 02:00 to 03:00 twice.
  const auto repeated = *portal::ParseUtcText("2026-10-25 00:00:00");
  // Both ends are inclusive, which is why the whole-hour ranges below end on second 59.
  struct Range {
    std::int64_t first, last;
    const char* label;
  };
  // The widest range uses the limits of a 64-bit integer, so rounding its ends to buckets must not
  // overflow. 37 and 1,234 seconds are not multiples of 60, so both end buckets of the second
  // range are cut at every interval tried.
  const std::vector<Range> ranges{
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
       "everything"},
      {start + 37, start + 3 * kDay + 1234, "partial buckets at both ends"},
      {start + 3600, start + 2 * kDay - 1, "whole hours"},
      {repeated + 1800, repeated + 5400 + 59, "across the repeated hour"},
      {repeated, repeated + 7199, "the repeated hour itself"},
  };
  const std::vector<Aggregate> aggregates{Aggregate::Avg, Aggregate::Min,   Aggregate::Max,
                                          Aggregate::Sum, Aggregate::Count, Aggregate::First,
                                          Aggregate::Last};
  // 5 ranges, 7 intervals, 7 aggregates and 2 row limits make 490 requests. The 90-second interval
  // is declined, which leaves 420 to be counted.
  int rolled = 0;
  for (const auto& range : ranges) {
    // 90 is the odd one out: every other of its bucket edges falls in the middle of a minute,
    // where a one-minute rollup cannot be split.
    for (std::int64_t interval : {60, 120, 900, 3600, 7200, 86'400, 90}) {
      for (auto aggregate : aggregates) {
        // Four days hold 5,760 minutes, so a million rows cuts nothing off, while 3 forces a cut
        // that must keep the same rows on both paths.
        for (std::size_t maxRows : {std::size_t{1'000'000}, std::size_t{3}}) {
          RequestParameters parameters{range.first, range.last, interval, aggregate, maxRows};
          auto label = std::string(range.label) + ", interval " + std::to_string(interval) +
                       ", aggregate " + std::to_string(static_cast<int>(aggregate)) + ", at most " +
                       std::to_string(maxRows);
          bool answered = ExpectAnswersAsFromSamples(parameters, label);
          // Any multiple of a minute is answered from the rollups.
          EXPECT_EQ(answered, interval % 60 == 0) << label;
          rolled += answered ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(rolled, 0);
}

TEST_F(PortalRollups, AnHourOfValuesThatCancelSumsExactly) {
  // Added one by one, 1e16 + 1 - 1e16 is 0; each minute's sum kept as the
  // rounded double would give 0 as well, or 2 in another grouping.
  const auto hour = *portal::ParseUtcText("2026-01-01 00:00:00");
  WithConnection([&](portal::Connection& connection) {
    // Offsets 0, 61, 122 and 183 fall into four different minutes, so no minute sees two values
    // and the cancelling has to happen across minutes. The Null in the last one must add nothing
    // to the sum or the count.
    portal::InsertSamples(connection, flow_,
                          {{hour, 1e16, false},
                           {hour + 61, 1.0, false},
                           {hour + 122, -1e16, false},
                           {hour + 183, 0.0, true}});
  });
  for (auto aggregate : {Aggregate::Sum, Aggregate::Avg, Aggregate::Count}) {
    RequestParameters parameters{hour, hour + 3599, 3600, aggregate, 10};
    WithConnection([&](portal::Connection& connection) {
      std::vector<Sample> rolled;
      ASSERT_TRUE(portal::ReadFromRollups(connection, flow_, parameters, rolled));
      ASSERT_EQ(rolled.size(), 1u);
      // The exact sum is 1 and three samples have values, so the average is 1/3. Counting the Null
      // as well would give 1/4.
      EXPECT_EQ(rolled[0].value, aggregate == Aggregate::Sum   ? 1.0
                                 : aggregate == Aggregate::Avg ? 1.0 / 3.0
                                                               : 3.0);
    });
    EXPECT_TRUE(ExpectAnswersAsFromSamples(parameters, "cancelling"));
  }
}

TEST_F(PortalRollups, AnInfiniteValueSendsAllButCountToTheSamples) {
  const auto hour = *portal::ParseUtcText("2026-02-01 00:00:00");
  WithConnection([&](portal::Connection& connection) {
    // The finite value lies in the first minute and the infinite one in the second. With a
    // 60-second interval the request is still declined as a whole, although its first bucket could
    // be answered.
    portal::InsertSamples(
        connection, flow_,
        {{hour + 5, 2.0, false}, {hour + 65, std::numeric_limits<double>::infinity(), false}});
  });
  for (auto aggregate : {Aggregate::Avg, Aggregate::Max, Aggregate::Count}) {
    RequestParameters parameters{hour, hour + 3599, 60, aggregate, 10};
    // A count needs neither sums nor extremes, so an infinite value does not stop the rollups from
    // answering it.
    EXPECT_EQ(ExpectAnswersAsFromSamples(parameters, "infinite"), aggregate == Aggregate::Count);
  }
  WithConnection([&](portal::Connection& connection) {
    // ReadSeries still has an answer where the rollups decline. The single hour averages 2.0 and
    // infinity, which is infinity.
    auto samples =
        portal::ReadSeries(connection, flow_, {hour, hour + 3599, 3600, Aggregate::Avg, 10});
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].value, std::numeric_limits<double>::infinity());
  });
}

TEST_F(PortalRollups, IncompleteRollupsAreNotReadUntilRebuilt) {
  // As in a database that had samples before it had rollups.
  WithConnection([&](portal::Connection& connection) {
    // The rows and the ready flag are changed together, so the rollups are both missing and marked
    // as such, while the samples stay in place.
    connection.Execute("DELETE FROM sample_rollups");
    connection.Execute("UPDATE rollup_status SET ready = 0");
  });
  // The demo's two hours of one-minute samples up to 2024-01-01 12:00.
  RequestParameters hourly{*portal::ParseUtcText("2024-01-01 09:00:00"),
                           *portal::ParseUtcText("2024-01-01 12:00:00"), 3600, Aggregate::Avg, 100};
  EXPECT_FALSE(ExpectAnswersAsFromSamples(hourly, "incomplete"));
  WithConnection([&](portal::Connection& connection) {
    // Hours 10 and 11 and the single sample at 12:00 make three rows. The hour from 09:00 has no
    // samples and gives no row.
    EXPECT_EQ(portal::ReadSeries(connection, flow_, hourly).size(), 3u);
  });
  EXPECT_GT(portal::RebuildRollups(portal_.Stores(), portal_.Name()), 0u);
  // The same request that was declined above is now answered, so the rebuild also has to set the
  // rollups as ready again.
  EXPECT_TRUE(ExpectAnswersAsFromSamples(hourly, "rebuilt"));
}

TEST_F(PortalRollups, SamplesFarBeyondAnyDateAreReadOneByOne) {
  // Buckets stop at ±2^62 seconds; samples beyond still count.
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  WithConnection([&](portal::Connection& connection) {
    // Two samples lie 10 seconds outside the limits and one lies 10 seconds inside, so both sides
    // of the upper limit are covered.
    portal::InsertSamples(
        connection, flow_,
        {{-kFar - 10, 1.0, false}, {kFar + 10, 2.0, false}, {kFar - 10, 3.0, false}});
  });
  ExpectRollupsAsRebuilt();
  for (auto aggregate : {Aggregate::Count, Aggregate::Sum}) {
    // Only the full 64-bit range takes in the samples on both far sides. The rollups must still
    // answer it, adding in those that no bucket holds.
    RequestParameters all{std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max(), 3600, aggregate, 1'000'000};
    EXPECT_TRUE(ExpectAnswersAsFromSamples(all, "far"));
  }
}

TEST(PortalRollupsMigration, ADatabaseWithSamplesFromBeforeIsNotRolledUpUntilRebuilt) {
  if (TestingOnPostgres()) GTEST_SKIP() << "SQLite files only";
  PortalFixture portal({portal::Fixture::Empty});
  auto file = portal.DataFolder() / "old.kivdb";
  {
    // The inner block closes this connection before Database::Open takes up the same file.
    portal::SqliteConnection old(file, true);
    old.Execute(portal::TablesText(portal::Version1Tables(), portal::Engine::Sqlite));
    // SQLite stores user_version without using it itself; here it marks the file as holding the
    // version 1 tables.
    old.Execute("PRAGMA user_version = 1");
    old.Execute(
        "INSERT INTO items(id, type_id, name) VALUES (1, 32, 'a');"
        "INSERT INTO attributes(id, item_id, name, data_type_id, data_format_id)"
        " VALUES (1, 1, 'v', 6, 4);"
        "INSERT INTO samples(attribute_id, t, value) VALUES (1, 0, 1.5), (1, 59, 2.5), (1, 60, 4)");
  }
  auto database = portal::Database::Open(file);
  auto connection = database->Acquire();
  EXPECT_FALSE(portal::RollupsComplete(*connection));
  // Seconds 0 to 119 are two minutes. The samples at 0 and 59 share the first (1.5 + 2.5 = 4) and
  // the one at 60 starts the second (4), so both sums are 4.
  RequestParameters perMinute{0, 119, 60, Aggregate::Sum, 10};
  std::vector<Sample> rolled;
  EXPECT_FALSE(portal::ReadFromRollups(*connection, 1, perMinute, rolled));
  // The rollups have just declined the same request, so these two rows come from the samples.
  EXPECT_EQ(portal::ReadSeries(*connection, 1, perMinute).size(), 2u);

  EXPECT_EQ(portal::RebuildRollups(*connection), 1u);
  EXPECT_TRUE(portal::RollupsComplete(*connection));
  ASSERT_TRUE(portal::ReadFromRollups(*connection, 1, perMinute, rolled));
  ASSERT_EQ(rolled.size(), 2u);
  EXPECT_EQ(rolled[0].value, 4.0);
  EXPECT_EQ(rolled[1].value, 4.0);

  // A database made with rollups has them complete from the start.
  auto fresh = portal.DataFolder() / "new.kivdb";
  { portal::SqliteConnection create(fresh, true); }
  // The database and the connection are temporaries that live until the end of the full
  // expression, so both are still open while RollupsComplete reads.
  EXPECT_TRUE(portal::RollupsComplete(*portal::Database::Open(fresh)->Acquire()));
}

TEST_F(PortalRollups, RetentionTakesTheDroppedSamplesOutOfTheRollups) {
  if (!TestingOnPostgres()) GTEST_SKIP() << "only PostgreSQL drops partitions";
  // The demo's samples of January 2024 go with their partition; a later
  // one stays.
  WithConnection([&](portal::Connection& connection) {
    // A date without a time is midnight. Apart from proving that later data stays, this sample
    // keeps the final rollup comparison from finding an empty table.
    portal::InsertSamples(connection, flow_, {{*portal::ParseUtcText("2024-03-01"), 4.0, false}});
  });
  auto dropped = portal::DropSamplePartitionsBefore(portal_.Stores(), portal_.Name(),
                                                    *portal::ParseUtcText("2024-02-01"));
  // If no partition was dropped, the checks below would say nothing about retention.
  ASSERT_FALSE(dropped.empty());
  RequestParameters all{std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max(), 3600, Aggregate::Count, 100};
  EXPECT_TRUE(ExpectAnswersAsFromSamples(all, "after retention"));
  WithConnection([&](portal::Connection& connection) {
    std::vector<Sample> rolled;
    ASSERT_TRUE(portal::ReadFromRollups(connection, flow_, all, rolled));
    ASSERT_EQ(rolled.size(), 1u);
    // One row with a count of 1 is the March sample alone; buckets left over from January would
    // add rows.
    EXPECT_EQ(rolled[0].value, 1.0);
  });
  ExpectRollupsAsRebuilt();
}

}  // namespace
}  // namespace kiv::testing
