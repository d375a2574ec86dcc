#include "postgres_series.hpp"

#include <string>

#include "wire/column_text.hpp"

namespace kiv::portal {
namespace {

constexpr std::int64_t kBatch = 10'000;

// The aggregate of an interval's values. FIRST and LAST take the value of
// the least or greatest time among the non-Null samples: min/max over
// (time, value) pairs, without sorting.
const char* AggregateSql(Aggregate aggregate) {
  switch (aggregate) {
    case Aggregate::Avg:
      return "avg(value)";
    case Aggregate::Min:
      return "min(value)";
    case Aggregate::Max:
      return "max(value)";
    case Aggregate::Sum:
      return "sum(value)";
    case Aggregate::Count:
      return "count(value)";
    case Aggregate::First:
      return "(min(ARRAY[CAST(t AS DOUBLE PRECISION), value]) FILTER (WHERE value IS NOT NULL))[2]";
    case Aggregate::Last:
      return "(max(ARRAY[CAST(t AS DOUBLE PRECISION), value]) FILTER (WHERE value IS NOT NULL))[2]";
  }
  return "avg(value)";
}

}  // namespace

std::vector<Sample> AggregateInPostgres(Connection& connection, std::int64_t attributeId,
                                        const RequestParameters& parameters) {
  // The interval's start: the time rounded down to a multiple of ?2, also
  // before 1970.
  auto sql = std::string("SELECT t - ((t % ?2) + ?2) % ?2 AS bucket, ") +
             AggregateSql(parameters.aggregate) +
             " FROM samples WHERE attribute_id = ?1 AND t >= ?3 AND t <= ?4"
             " GROUP BY bucket ORDER BY bucket LIMIT ?5";
  auto& rows = connection.Prepare(sql);
  rows.Bind(1, attributeId).Bind(2, parameters.interval).Bind(3, parameters.start);
  rows.Bind(4, parameters.end).Bind(5, static_cast<std::int64_t>(parameters.maxRows));
  std::vector<Sample> samples;
  while (rows.Step()) {
    bool null = rows.IsNull(1);
    samples.push_back({rows.Int(0), null ? 0.0 : rows.Real(1), null});
  }
  rows.Reset();
  return samples;
}

void InsertSamplesInPostgres(Connection& connection, std::int64_t attributeId, std::int64_t start,
                             std::int64_t step, std::int64_t count,
                             const std::function<double(std::int64_t)>& value) {
  auto& insert = connection.Prepare(
      "INSERT INTO samples(attribute_id, t, value)"
      " SELECT CAST(?1 AS BIGINT), u.t, u.v"
      " FROM unnest(CAST(?2 AS BIGINT[]), CAST(?3 AS DOUBLE PRECISION[])) AS u(t, v)"
      " ON CONFLICT(attribute_id, t) DO UPDATE SET value = excluded.value");
  // One statement may change a row once only: with step 0 every sample
  // has the same time, so each goes alone and the last one stays.
  auto batch = step == 0 ? 1 : kBatch;
  std::string times, values;
  for (std::int64_t first = 0; first < count; first += batch) {
    auto last = std::min(count, first + batch);
    times = "{";
    values = "{";
    for (auto i = first; i < last; ++i) {
      if (i != first) {
        times += ',';
        values += ',';
      }
      times += std::to_string(start + i * step);
      wire::AppendNumber(values, value(i));
    }
    times += '}';
    values += '}';
    insert.Reset();
    insert.Bind(1, attributeId).Bind(2, times).Bind(3, values).Run();
  }
}

}  // namespace kiv::portal
