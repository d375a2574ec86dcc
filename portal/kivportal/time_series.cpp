#include "time_series.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/recordset_typed_rows.hpp"
#include "postgres_series.hpp"
#include "result_tables.hpp"
#include "series_stream.hpp"
#include "utc_time.hpp"
#include "wire/call_context.hpp"

namespace kiv::portal {
namespace {

constexpr std::size_t kLongRead = 100'000;

std::int64_t BucketOf(std::int64_t time, std::int64_t interval) {
  std::int64_t bucket = time / interval;
  if (time % interval != 0 && time < 0) --bucket;
  return bucket * interval;
}

class Accumulator {
 public:
  explicit Accumulator(Aggregate aggregate) : aggregate_(aggregate) {}
  void Add(const Sample& sample) {
    if (sample.null) return;
    if (count_ == 0) first_ = min_ = max_ = sample.value;
    last_ = sample.value;
    min_ = std::min(min_, sample.value);
    max_ = std::max(max_, sample.value);
    sum_ += sample.value;
    ++count_;
  }
  Sample Result(std::int64_t time) const {
    Sample out{time, 0.0, false};
    if (aggregate_ == Aggregate::Count) {
      out.value = static_cast<double>(count_);
      return out;
    }
    if (count_ == 0) {
      out.null = true;
      return out;
    }
    switch (aggregate_) {
      case Aggregate::Avg:
        out.value = sum_ / static_cast<double>(count_);
        break;
      case Aggregate::Min:
        out.value = min_;
        break;
      case Aggregate::Max:
        out.value = max_;
        break;
      case Aggregate::Sum:
        out.value = sum_;
        break;
      case Aggregate::First:
        out.value = first_;
        break;
      case Aggregate::Last:
        out.value = last_;
        break;
      case Aggregate::Count:
        break;
    }
    return out;
  }

 private:
  Aggregate aggregate_;
  std::int64_t count_ = 0;
  double first_ = 0, last_ = 0, min_ = 0, max_ = 0, sum_ = 0;
};

Variant ValueOf(const Sample& sample) {
  return sample.null ? Variant::Null() : Variant(sample.value);
}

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

// Hands each sample of the series per parameters (raw, or one per interval)
// to add, in time order; returns the samples' count. reserve learns how
// many rows a raw read is to make room for, before the first and once more
// when they are more than kReservedRows.
template <class Reserve, class Add>
std::size_t VisitSeries(Connection& connection, std::int64_t attributeId,
                        const RequestParameters& parameters, Reserve&& reserve, Add&& add) {
  if (parameters.interval > 0 && connection.Kind() == Engine::Postgres) {
    auto samples = AggregateInPostgres(connection, attributeId, parameters);
    reserve(samples.size());
    for (const auto& sample : samples) add(sample);
    return samples.size();
  }
  auto& rows = connection.Prepare(
      "SELECT t, value FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t"
      " LIMIT ?4");
  bool aggregated = parameters.interval > 0;
  auto limit = aggregated ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(parameters.maxRows);
  rows.Bind(1, attributeId).Bind(2, parameters.start).Bind(3, parameters.end).Bind(4, limit);
  auto room = std::min(parameters.maxRows, kReservedRows);
  if (!aggregated) reserve(room);
  std::size_t count = 0;
  std::optional<std::int64_t> bucket;
  Accumulator accumulator(parameters.aggregate);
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
  while (rows.Step()) {
    if (++read % kRowsBetweenChecks == 0 && wire::CurrentCall().clientGone) {
      wire::StopIfClientGone();
    }
    auto value = rows.RealOrNull(1);
    Sample sample{rows.Int(0), value.value_or(0.0), !value};
    if (!aggregated) {
      if (count == room) reserve(room = parameters.maxRows);
      add(sample);
      ++count;
      continue;
    }
    auto time = BucketOf(sample.time, parameters.interval);
    if (bucket && *bucket != time) {
      add(accumulator.Result(*bucket));
      accumulator = Accumulator(parameters.aggregate);
      if (++count >= parameters.maxRows) break;
    }
    bucket = time;
    accumulator.Add(sample);
  }
  rows.Reset();
  // A long read filled the connection's page cache, which would stay with
  // the idle connection in the pool (one per server thread).
  if (read >= kLongRead) connection.ReleaseMemory();
  if (bucket && count < parameters.maxRows) {
    add(accumulator.Result(*bucket));
    ++count;
  }
  return count;
}

}  // namespace

std::vector<Sample> ReadSeries(Connection& connection, std::int64_t attributeId,
                               const RequestParameters& parameters) {
  std::vector<Sample> samples;
  VisitSeries(
      connection, attributeId, parameters, [&](std::size_t rows) { samples.reserve(rows); },
      [&](const Sample& sample) { samples.push_back(sample); });
  return samples;
}

RecordsetPtr ReadSeriesTable(Connection& connection, std::int64_t attributeId,
                             const RequestParameters& parameters, const std::string& valueName) {
  auto table = MakeResultTable({{"DateTime", adDate, 8}, {valueName, adDouble, 8}});
  if (auto* streams = wire::CurrentCall().rows) {
    // The rows go to the client as they are read; the table stands for them.
    SeriesStream stream(*streams, parameters.maxRows);
    VisitSeries(
        connection, attributeId, parameters, [](std::size_t) {},
        [&](const Sample& sample) { stream.Add(sample); });
    Rewind(table);
    stream.Finish(table);
    return table;
  }
  VisitSeries(
      connection, attributeId, parameters, [&](std::size_t rows) { table->Reserve(rows); },
      [&](const Sample& sample) {
        detail::AppendDateDoubleRow(*table, DateFromSeconds(sample.time),
                                    sample.null ? std::nullopt : std::optional(sample.value));
      });
  Rewind(table);
  return table;
}

RecordsetPtr CombinedSeriesTable(const std::vector<std::vector<Sample>>& series,
                                 const std::vector<std::string>& names) {
  std::vector<ColumnSpec> columns{{"DateTime", adDate, 8}};
  for (const auto& name : names) columns.push_back({name, adDouble, 8});
  auto table = MakeResultTable(columns);
  std::size_t longest = 0;
  for (const auto& samples : series) longest = std::max(longest, samples.size());
  table->Reserve(longest);

  std::vector<std::size_t> next(series.size(), 0);
  std::vector<Variant> row(series.size() + 1);
  while (true) {
    auto earliest = std::numeric_limits<std::int64_t>::max();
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
  Transaction transaction(connection);
  InsertSamples(connection, attributeId, start, step, count, value);
  transaction.Commit();
}

void InsertSamples(Connection& connection, std::int64_t attributeId, std::int64_t start,
                   std::int64_t step, std::int64_t count,
                   const std::function<double(std::int64_t)>& value) {
  if (connection.Kind() == Engine::Postgres) {
    InsertSamplesInPostgres(connection, attributeId, start, step, count, value);
    return;
  }
  auto& insert = SampleInsert(connection);
  for (std::int64_t i = 0; i < count; ++i) {
    insert.Reset();
    insert.Bind(1, attributeId).Bind(2, start + i * step).Bind(3, value(i)).Run();
  }
}

void InsertSamples(Connection& connection, std::int64_t attributeId,
                   const std::vector<Sample>& samples) {
  auto& insert = SampleInsert(connection);
  for (const auto& sample : samples) {
    insert.Reset();
    insert.Bind(1, attributeId).Bind(2, sample.time);
    if (sample.null) {
      insert.BindNull(3);
    } else {
      insert.Bind(3, sample.value);
    }
    insert.Run();
  }
}

}  // namespace kiv::portal
