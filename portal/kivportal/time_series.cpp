#include "time_series.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/recordset_typed_rows.hpp"
#include "postgres_series.hpp"
#include "result_tables.hpp"
#include "rollups.hpp"
#include "series_stream.hpp"
#include "series_summary.hpp"
#include "utc_time.hpp"
#include "wire/call_context.hpp"

namespace kiv::portal {
namespace {

constexpr std::size_t kLongRead = 100'000;

Variant ValueOf(const Sample& sample) {
  return sample.null ? Variant::Null() : Variant(sample.value);
}

// A second write at the same attribute and time replaces the value instead of failing on the key.
Statement& SampleInsert(Connection& connection) {
  return connection.Prepare(
      "INSERT INTO samples(attribute_id, t, value) VALUES (?1, ?2, ?3)"
      " ON CONFLICT(attribute_id, t) DO UPDATE SET value = excluded.value");
}

}  // namespace

namespace {

// Rows that a raw read reserves room for at first, before it knows how many
// come; a read that brings more reserves room for all it may bring at once.
// Room not yet written costs address space, not memory, and saves growing
// by copies (each copy's new pages faulted in anew).
constexpr std::size_t kReservedRows = std::size_t{1} << 20;
// Rows a read steps between asking whether its client has gone: about a
// millisecond's work.
constexpr std::size_t kRowsBetweenChecks = 16384;
constexpr std::int64_t kPostgresSlice = 1'000'000;

// Hands each sample of the series per parameters (raw, or one per interval)
// to add, in time order; returns the samples' count. reserve learns how
// many rows a raw read is to make room for, before the first and once more
// when they are more than kReservedRows.
template <class Reserve, class Add>
std::size_t VisitSeries(Connection& connection, std::int64_t attributeId,
                        const RequestParameters& parameters, bool rollups, Reserve&& reserve,
                        Add&& add) {
  bool aggregated = parameters.interval > 0;
  // Sums and averages are exact sums rounded once (exact_sum.hpp), which
  // the rollups and the samples give alike; PostgreSQL computes the other
  // aggregates of the samples itself.
  bool summed = parameters.aggregate == Aggregate::Sum || parameters.aggregate == Aggregate::Avg;
  if (aggregated) {
    std::vector<Sample> samples;
    bool answered = rollups && ReadFromRollups(connection, attributeId, parameters, samples);
    if (!answered && connection.Kind() == Engine::Postgres && !summed) {
      samples = AggregateInPostgres(connection, attributeId, parameters);
      answered = true;
    }
    if (answered) {
      reserve(samples.size());
      for (const auto& sample : samples) add(sample);
      return samples.size();
    }
  }
  auto room = std::min(parameters.maxRows, kReservedRows);
  if (!aggregated) {
    reserve(room);
    if (connection.Kind() == Engine::Postgres) {
      std::size_t count = 0;
      StreamRawSamplesFromPostgres(connection, attributeId, parameters,
                                   static_cast<std::int64_t>(parameters.maxRows),
                                   [&](const Sample& sample) {
                                     if (count % kRowsBetweenChecks == kRowsBetweenChecks - 1) {
                                       wire::StopIfClientGone();
                                     }
                                     if (count == room) reserve(room = parameters.maxRows);
                                     add(sample);
                                     ++count;
                                   });
      return count;
    }
  }
  auto& rows = connection.Prepare(
      "SELECT t, value FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t"
      " LIMIT ?4");
  // PostgreSQL hands over a whole result at once: an aggregate reads its
  // samples a slice at a time, so that memory stays bounded.
  auto slice = connection.Kind() == Engine::Postgres ? kPostgresSlice
                                                     : std::numeric_limits<std::int64_t>::max();
  auto limit = aggregated ? slice : static_cast<std::int64_t>(parameters.maxRows);
  rows.Bind(1, attributeId).Bind(2, parameters.start).Bind(3, parameters.end).Bind(4, limit);
  std::size_t count = 0;
  IntervalFolder folder(parameters, add);
  std::size_t read = 0;
  // A read stopped midway (its client gone, or its rows refused where they
  // go) resets its statement and frees the connection's page cache.
  struct StopGuard {
    Statement& rows;
    Connection& connection;
    int exceptions = std::uncaught_exceptions();
    ~StopGuard() {
      if (std::uncaught_exceptions() <= exceptions) return;
      try {
        rows.Reset();
        connection.ReleaseMemory();
      } catch (...) {
      }
    }
  } guard{rows, connection};
  std::int64_t inSlice = 0;
  while (true) {
    if (!rows.Step()) {
      // A full slice: the next one starts after its last time.
      if (!aggregated || inSlice < slice || read == 0) break;
      auto next = folder.LastTime() + 1;
      if (next > parameters.end) break;
      rows.Reset();
      rows.Bind(2, next);
      inSlice = 0;
      continue;
    }
    if (++read % kRowsBetweenChecks == 0 && wire::CurrentCall().clientGone) {
      wire::StopIfClientGone();
    }
    ++inSlice;
    auto value = rows.RealOrNull(1);
    Sample sample{rows.Int(0), value.value_or(0.0), !value};
    if (aggregated) {
      if (!folder.Add(sample)) break;
      continue;
    }
    if (count == room) reserve(room = parameters.maxRows);
    add(sample);
    ++count;
  }
  rows.Reset();
  // A long read filled the connection's page cache, which would stay with
  // the idle connection in the pool (one per server thread).
  if (read >= kLongRead) connection.ReleaseMemory();
  return aggregated ? folder.Finish() : count;
}

}  // namespace

namespace {

std::vector<Sample> ReadSeries(Connection& connection, std::int64_t attributeId,
                               const RequestParameters& parameters, bool rollups) {
  std::vector<Sample> samples;
  VisitSeries(
      connection, attributeId, parameters, rollups,
      [&](std::size_t rows) { samples.reserve(rows); },
      [&](const Sample& sample) { samples.push_back(sample); });
  return samples;
}

}  // namespace

std::vector<Sample> ReadSeries(Connection& connection, std::int64_t attributeId,
                               const RequestParameters& parameters) {
  return ReadSeries(connection, attributeId, parameters, true);
}

std::vector<Sample> ReadSeriesFromSamples(Connection& connection, std::int64_t attributeId,
                                          const RequestParameters& parameters) {
  return ReadSeries(connection, attributeId, parameters, false);
}

RecordsetPtr ReadSeriesTable(Connection& connection, std::int64_t attributeId,
                             const RequestParameters& parameters, const std::string& valueName) {
  auto table = MakeResultTable({{"DateTime", adDate, 8}, {valueName, adDouble, 8}});
  if (auto* streams = wire::CurrentCall().rows) {
    // The rows go to the client as they are read; the table stands for them.
    SeriesStream stream(*streams, parameters.maxRows);
    VisitSeries(
        connection, attributeId, parameters, true, [](std::size_t) {},
        [&](const Sample& sample) { stream.Add(sample); });
    Rewind(table);
    stream.Finish(table);
    return table;
  }
  VisitSeries(
      connection, attributeId, parameters, true, [&](std::size_t rows) { table->Reserve(rows); },
      [&](const Sample& sample) {
        detail::AppendDateDoubleRow(*table, DateFromSeconds(sample.time),
                                    sample.null ? std::nullopt : std::optional(sample.value));
      });
  Rewind(table);
  return table;
}

// Merges the series with one cursor each, so every series must be ascending in time. Times 10, 20
// and times 20, 30 give three rows: 10 with the second cell Null, 20 with both filled, 30 with the
// first Null. Columns follow names and cells follow series, so both need the same length and
// order.
RecordsetPtr CombinedSeriesTable(const std::vector<std::vector<Sample>>& series,
                                 const std::vector<std::string>& names) {
  std::vector<ColumnSpec> columns{{"DateTime", adDate, 8}};
  for (const auto& name : names) columns.push_back({name, adDouble, 8});
  auto table = MakeResultTable(columns);
  // The longest series is the least number of rows the table can get; times that the series do not
  // share add more.
  std::size_t longest = 0;
  for (const auto& samples : series) longest = std::max(longest, samples.size());
  table->Reserve(longest);

  std::vector<std::size_t> next(series.size(), 0);
  std::vector<Variant> row(series.size() + 1);
  while (true) {
    auto earliest = std::numeric_limits<std::int64_t>::max();
    // A separate flag marks the end, because the starting value of earliest is itself a possible
    // time.
    bool any = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (next[i] < series[i].size()) {
        earliest = std::min(earliest, series[i][next[i]].time);
        any = true;
      }
    }
    if (!any) break;
    row[0] = DateFromSeconds(earliest);
    for (std::size_t i = 0; i < series.size(); ++i) {
      // Clears what the previous row left in the reused cell. A stored null sample also shows as
      // Null, but unlike a missing one it moves its cursor on.
      row[i + 1] = Variant::Null();
      // Several samples at one time cannot occur (the time is part of the key).
      if (next[i] < series[i].size() && series[i][next[i]].time == earliest) {
        row[i + 1] = ValueOf(series[i][next[i]]);
        ++next[i];
      }
    }
    table->AppendRow(row);
  }
  Rewind(table);
  return table;
}

void WriteSamples(Connection& connection, std::int64_t attributeId, std::int64_t start,
                  std::int64_t step, std::int64_t count,
                  const std::function<double(std::int64_t)>& value) {
  // Commit is reached only after all samples are written; an exception from InsertSamples skips
  // it.
  Transaction transaction(connection);
  InsertSamples(connection, attributeId, start, step, count, value);
  transaction.Commit();
}

void InsertSamples(Connection& connection, std::int64_t attributeId, std::int64_t start,
                   std::int64_t step, std::int64_t count,
                   const std::function<double(std::int64_t)>& value) {
  TouchedMinutes touched;
  for (std::int64_t i = 0; i < count; ++i) touched.Add(start + i * step);
  if (connection.Kind() == Engine::Postgres) {
    InsertSamplesInPostgres(connection, attributeId, start, step, count, value);
  } else {
    auto& insert = SampleInsert(connection);
    for (std::int64_t i = 0; i < count; ++i) {
      insert.Reset();
      insert.Bind(1, attributeId).Bind(2, start + i * step).Bind(3, value(i)).Run();
    }
  }
  RefreshRollups(connection, attributeId, touched);
}

void InsertSamples(Connection& connection, std::int64_t attributeId,
                   const std::vector<Sample>& samples) {
  TouchedMinutes touched;
  auto& insert = SampleInsert(connection);
  for (const auto& sample : samples) {
    touched.Add(sample.time);
    insert.Reset();
    insert.Bind(1, attributeId).Bind(2, sample.time);
    if (sample.null) {
      insert.BindNull(3);
    } else {
      insert.Bind(3, sample.value);
    }
    insert.Run();
  }
  RefreshRollups(connection, attributeId, touched);
}

}  // namespace kiv::portal
