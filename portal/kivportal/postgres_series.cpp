#include "postgres_series.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "portal_errors.hpp"
#include "postgres.hpp"
#include "wire/column_text.hpp"

namespace kiv::portal {
namespace {

constexpr std::int64_t kBatch = 10'000;
// The most rows a raw read takes from one prepared statement's result.
constexpr std::int64_t kPreparedRows = 10'000;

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

// Rows of COPY's binary format: a header (its signature, flags and an
// extension of given length) before the first, then per row the number of
// fields and each field's length (-1: Null) and big-endian bytes; -1 fields
// ends the rows.
class BinaryRows {
 public:
  // Hands the (time, value) rows of message, one message of the COPY, to
  // add.
  template <class Add>
  void Read(std::string_view message, Add&& add) {
    if (!header_) {
      static constexpr std::string_view kSignature("PGCOPY\n\377\r\n\0", 11);
      if (message.substr(0, kSignature.size()) != kSignature || message.size() < 19) Malformed();
      auto extension = Int32(message.data() + 15);
      if (extension < 0 || message.size() < 19 + static_cast<std::size_t>(extension)) Malformed();
      message.remove_prefix(19 + static_cast<std::size_t>(extension));
      header_ = true;
    }
    while (!message.empty()) {
      if (message.size() < 2) Malformed();
      auto fields = static_cast<std::int16_t>(Int16(message.data()));
      message.remove_prefix(2);
      if (fields == -1) return;
      // The time (8 bytes, never Null), then the value's length.
      if (fields != 2 || message.size() < 16 || Int32(message.data()) != 8) Malformed();
      Sample sample{Time(message.data() + 4), 0.0, false};
      auto length = Int32(message.data() + 12);
      message.remove_prefix(16);
      if (length == -1) {
        sample.null = true;
      } else {
        if (length != 8 || message.size() < 8) Malformed();
        sample.value = Real(message.data());
        message.remove_prefix(8);
      }
      add(sample);
    }
  }

  [[noreturn]] static void Malformed() {
    RaisePortal(PortalError::kStorage, "Database error while reading rows: a malformed row");
  }
  // A bigint and a double precision in the binary format.
  static std::int64_t Time(const char* p) { return static_cast<std::int64_t>(Int64(p)); }
  static double Real(const char* p) {
    auto bits = Int64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  static std::uint16_t Int16(const char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap16(v);
  }
  static std::int32_t Int32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<std::int32_t>(__builtin_bswap32(v));
  }
  static std::uint64_t Int64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
  }

  bool header_ = false;
};

}  // namespace

std::size_t StreamRawSamplesFromPostgres(Connection& connection, std::int64_t attributeId,
                                         const RequestParameters& parameters, std::int64_t limit,
                                         const std::function<void(const Sample&)>& add) {
  auto& postgres = static_cast<PostgresConnection&>(connection);
  // Most reads are small: one prepared statement answers them in the
  // binary format, at most kPreparedRows rows held at once. A read that
  // brings more is read again, whole, by COPY, so that every row comes
  // from one statement's snapshot.
  auto first = std::min(limit, kPreparedRows + 1);
  std::size_t count = 0;
  bool more = false;
  postgres.RunBinary(
      "SELECT CAST(t AS BIGINT), CAST(value AS DOUBLE PRECISION) FROM samples"
      " WHERE attribute_id = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t LIMIT ?4",
      {std::to_string(attributeId), std::to_string(parameters.start),
       std::to_string(parameters.end), std::to_string(first)},
      [&](const PGresult* result) {
        auto rows = PQntuples(result);
        if (rows > kPreparedRows) {
          more = true;
          return;
        }
        if (PQnfields(result) != 2) BinaryRows::Malformed();
        for (int row = 0; row < rows; ++row) {
          if (PQgetlength(result, row, 0) != 8) BinaryRows::Malformed();
          Sample sample{BinaryRows::Time(PQgetvalue(result, row, 0)), 0.0,
                        PQgetisnull(result, row, 1) != 0};
          if (!sample.null) {
            if (PQgetlength(result, row, 1) != 8) BinaryRows::Malformed();
            sample.value = BinaryRows::Real(PQgetvalue(result, row, 1));
          }
          add(sample);
          ++count;
        }
      });
  if (!more) return count;

  // COPY takes no parameters: the bounds are whole numbers written here.
  auto sql =
      "COPY (SELECT CAST(t AS BIGINT), CAST(value AS DOUBLE PRECISION) FROM samples"
      " WHERE attribute_id = " +
      std::to_string(attributeId) + " AND t >= " + std::to_string(parameters.start) +
      " AND t <= " + std::to_string(parameters.end) + " ORDER BY t LIMIT " + std::to_string(limit) +
      ") TO STDOUT (FORMAT binary)";
  BinaryRows rows;
  postgres.CopyOut(sql, [&](std::string_view message) {
    rows.Read(message, [&](const Sample& sample) {
      add(sample);
      ++count;
    });
  });
  return count;
}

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
