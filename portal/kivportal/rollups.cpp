/*
 * Keeps summary rows per attribute and bucket width in sample_rollups and answers interval
 * requests from them. Minute buckets are summarised from the samples and hour buckets from the
 * minute rows, so each refresh takes the widths finest first. A refresh replaces: RefreshRun
 * deletes a range of buckets and inserts what Summarise makes of the data there now, whichever
 * entry point chose the range. ReadFromRollups takes the whole buckets inside a requested range,
 * fills both ends from the samples and feeds all of it to an IntervalFolder in time order. It
 * declines until rollup_status is ready, which RebuildRollups sets last.
 */
#include "rollups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "series_summary.hpp"

namespace kiv::portal {
namespace {

constexpr std::int64_t kWidest = kRollupWidths.back();
// Runs are recomputed a day at a time, so that the summaries held at once
// stay few.
constexpr std::int64_t kStretch = 86'400;
// Buckets lie within [kLowest, kHighest), about ±2^62 seconds (far beyond
// any date) and multiples of every width, so that rounding to a width
// cannot overflow; samples beyond are read one by one.
constexpr std::int64_t kFar = std::int64_t{1} << 62;
constexpr std::int64_t kLowest = -(kFar / kWidest) * kWidest;
constexpr std::int64_t kHighest = (kFar / kWidest) * kWidest;

using Summaries = std::vector<std::pair<std::int64_t, SeriesSummary>>;

// A time already on a boundary stays: with width 60, 120 gives 120 and 121 gives 180.
std::int64_t CeilTo(std::int64_t time, std::int64_t width) {
  auto floor = FloorTo(time, width);
  return floor == time ? time : floor + width;
}

// ReadSummary reads these columns by position and InsertSummaries binds them as ?4 to ?10, so a
// change of order or number has to be made in all three places.
constexpr const char* kRollupColumns =
    "samples, value_count, sum_parts, min_value, max_value, first_value, last_value";

// Reads kRollupColumns from a row in which they begin at column first; both callers pass 1, as t
// is column 0.
SeriesSummary ReadSummary(const Statement& row, int first) {
  SeriesSummary summary;
  summary.samples = row.Int(first);
  summary.values = row.Int(first + 1);
  // A null sum is how InsertSummaries stores one that is not exact. Adding NaN makes the sum
  // inexact again, so merging the minute into its hour carries the mark along, and ReadPieces can
  // stop at it. Text that does not parse is treated in the same way.
  if (row.IsNull(first + 2)) {
    summary.sum.Add(std::numeric_limits<double>::quiet_NaN());
  } else if (auto sum = ExactSum::FromText(row.Text(first + 2))) {
    summary.sum = std::move(*sum);
  } else {
    summary.sum.Add(std::numeric_limits<double>::quiet_NaN());
  }
  // A bucket can hold samples but no values, when all of them are null; its last four columns are
  // then null and the summary keeps its defaults.
  if (summary.values > 0) {
    summary.min = row.Real(first + 3);
    summary.max = row.Real(first + 4);
    summary.first = row.Real(first + 5);
    summary.last = row.Real(first + 6);
  }
  return summary;
}

// Summaries of width over [from, to), from the samples (the finest width)
// or from the next finer width's rollups.
Summaries Summarise(Connection& connection, std::int64_t attributeId, std::size_t level,
                    std::int64_t from, std::int64_t to) {
  auto width = kRollupWidths[level];
  Summaries summaries;
  // Only the newest bucket is compared, so this relies on both queries being ordered by t: times
  // 5, 59 and 61 at width 60 go to buckets 0, 0 and 60. Out of order, a bucket would appear twice.
  // Buckets without any source row get no entry.
  auto bucketOf = [&](std::int64_t time) -> SeriesSummary& {
    auto bucket = FloorTo(time, width);
    if (summaries.empty() || summaries.back().first != bucket)
      summaries.emplace_back(bucket, SeriesSummary{});
    return summaries.back().second;
  };
  if (level == 0) {
    auto& rows = connection.Prepare(
        "SELECT t, value FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t < ?3 ORDER BY t");
    rows.Bind(1, attributeId).Bind(2, from).Bind(3, to);
    while (rows.Step()) {
      // A null value still becomes a sample, flagged by the third field, so that it is counted
      // among the samples; the 0.0 is only a filler.
      auto value = rows.RealOrNull(1);
      Sample sample{rows.Int(0), value.value_or(0.0), !value};
      bucketOf(sample.time).Add(sample);
    }
    rows.Reset();
    return summaries;
  }
  auto& rows = connection.Prepare(std::string("SELECT t, ") + kRollupColumns +
                                  " FROM sample_rollups WHERE attribute_id = ?1 AND width = ?2"
                                  " AND t >= ?3 AND t < ?4 ORDER BY t");
  // The finer rows must already be up to date for [from, to), which is why callers refresh level 0
  // before level 1.
  rows.Bind(1, attributeId).Bind(2, kRollupWidths[level - 1]).Bind(3, from).Bind(4, to);
  while (rows.Step()) bucketOf(rows.Int(0)).Merge(ReadSummary(rows, 1));
  rows.Reset();
  return summaries;
}

void DeleteBuckets(Connection& connection, std::int64_t attributeId, std::int64_t width,
                   std::int64_t from, std::int64_t to) {
  connection
      .Prepare(
          "DELETE FROM sample_rollups WHERE attribute_id = ?1 AND width = ?2 AND t >= ?3 AND t < "
          "?4")
      .Bind(1, attributeId)
      .Bind(2, width)
      .Bind(3, from)
      .Bind(4, to)
      .Run();
}

// A plain INSERT without a conflict clause: RefreshRun has deleted the buckets of the range
// beforehand.
void InsertSummaries(Connection& connection, std::int64_t attributeId, std::int64_t width,
                     const Summaries& summaries) {
  auto& insert =
      connection.Prepare(std::string("INSERT INTO sample_rollups(attribute_id, width, t, ") +
                         kRollupColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  for (const auto& [time, summary] : summaries) {
    insert.Start();
    insert.Bind(1, attributeId).Bind(2, width).Bind(3, time).Bind(4, summary.samples);
    insert.Bind(5, summary.values);
    // An inexact sum has no text to restore it from, so it is stored as null, which ReadSummary
    // turns back into an inexact one.
    if (summary.sum.Exact()) {
      insert.Bind(6, summary.sum.Text());
    } else {
      insert.BindNull(6);
    }
    if (summary.values > 0) {
      insert.Bind(7, summary.min)
          .Bind(8, summary.max)
          .Bind(9, summary.first)
          .Bind(10, summary.last);
    } else {
      for (int column = 7; column <= 10; ++column) insert.BindNull(column);
    }
    insert.Run();
  }
}

// The earliest time in [from, to) of what the buckets of level are made
// of: the samples, or the next finer width's rollups.
std::optional<std::int64_t> FirstSource(Connection& connection, std::int64_t attributeId,
                                        std::size_t level, std::int64_t from, std::int64_t to) {
  auto& first =
      level == 0
          ? connection
                .Prepare(
                    "SELECT min(t) FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t < ?3")
                .Bind(1, attributeId)
                .Bind(2, from)
                .Bind(3, to)
          : connection
                .Prepare(
                    "SELECT min(t) FROM sample_rollups WHERE attribute_id = ?1 AND width = ?4"
                    " AND t >= ?2 AND t < ?3")
                .Bind(1, attributeId)
                .Bind(2, from)
                .Bind(3, to)
                .Bind(4, kRollupWidths[level - 1]);
  std::optional<std::int64_t> time;
  // min(t) yields a row even when nothing matches, with a null in it, so the null and not a
  // missing row means that there is no source.
  if (first.Step() && !first.IsNull(0)) time = first.Int(0);
  first.Reset();
  return time;
}

// Recomputes the buckets of width level that start in [from, to): drops
// them, then makes them anew a day at a time, from each stretch's first
// source on (so that a long range with few samples costs few steps).
void RefreshRun(Connection& connection, std::int64_t attributeId, std::size_t level,
                std::int64_t from, std::int64_t to) {
  auto width = kRollupWidths[level];
  DeleteBuckets(connection, attributeId, width, from, to);
  for (auto at = from; at < to;) {
    auto source = FirstSource(connection, attributeId, level, at, to);
    if (!source) break;
    // Rounding down to the bucket start makes the first bucket whole. It cannot go back before the
    // previous at, which is itself a multiple of the width. With minutes from 0 to 864000 and
    // samples at 10 and 500000, the stretches start at 0 and at 499980, and the days between are
    // skipped.
    at = FloorTo(*source, width);
    // A day is 1440 minute or 24 hour buckets, so a stretch ends on a bucket boundary at either
    // width and no bucket is split between two inserts.
    auto next = to - at > kStretch ? at + kStretch : to;
    InsertSummaries(connection, attributeId, width,
                    Summarise(connection, attributeId, level, at, next));
    at = next;
  }
}

// Recomputes the buckets of width level at starts (sorted multiples of the
// width), by runs of consecutive buckets.
void RefreshLevel(Connection& connection, std::int64_t attributeId, std::size_t level,
                  const std::vector<std::int64_t>& starts) {
  auto width = kRollupWidths[level];
  // Minutes 0, 60, 120 and 300 make two runs, [0, 180) and [300, 360). A repeated start would
  // break a run and refresh its bucket twice, hence the need for sorted starts without repeats.
  for (std::size_t i = 0; i < starts.size();) {
    auto j = i + 1;
    while (j < starts.size() && starts[j] == starts[j - 1] + width) ++j;
    RefreshRun(connection, attributeId, level, starts[i], starts[j - 1] + width);
    i = j;
  }
}

}  // namespace

// While sorted_ holds, starts_ is strictly ascending. Samples mostly in time order therefore cost
// one comparison each and need no sort: times 10, 20 and 70 store just 0 and 60.
void TouchedMinutes::Add(std::int64_t time) {
  if (time < kLowest || time >= kHighest) return;
  auto start = FloorTo(time, kRollupWidths.front());
  if (!starts_.empty()) {
    if (starts_.back() == start) return;
    // Going back in time may also bring back a minute stored earlier, so Starts has to remove
    // repeats as well as sort.
    if (starts_.back() > start) sorted_ = false;
  }
  starts_.push_back(start);
}

const std::vector<std::int64_t>& TouchedMinutes::Starts() {
  if (!sorted_) {
    std::sort(starts_.begin(), starts_.end());
    starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
    sorted_ = true;
  }
  return starts_;
}

// Recomputes each touched bucket in full from its source, so samples that the write replaced or
// left alone are both accounted for.
void RefreshRollups(Connection& connection, std::int64_t attributeId, TouchedMinutes& touched) {
  // A copy, because the starts are rounded to each wider width in turn while touched keeps its
  // minutes.
  std::vector<std::int64_t> starts = touched.Starts();
  for (std::size_t level = 0; level < kRollupWidths.size(); ++level) {
    if (level > 0) {
      // Rounding keeps the order, so equal starts end up side by side and unique is enough: 60,
      // 120 and 3600 become 0, 0 and 3600, then 0 and 3600.
      for (auto& start : starts) start = FloorTo(start, kRollupWidths[level]);
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    RefreshLevel(connection, attributeId, level, starts);
  }
}

void RefreshRollupsBetween(Connection& connection, std::int64_t attributeId, std::int64_t from,
                           std::int64_t to) {
  // Finest first: the hours are merged from the minute rows that the pass before has just written.
  for (std::size_t level = 0; level < kRollupWidths.size(); ++level) {
    RefreshRun(connection, attributeId, level, from, to);
  }
}

// Finds the attributes through the rollups and not the samples, so that one whose samples are all
// gone still loses its stale buckets.
void ForgetDroppedSamples(Connection& connection, std::int64_t before) {
  auto& oldest = connection.Prepare(
      "SELECT attribute_id, min(t) FROM sample_rollups WHERE t < ?1 GROUP BY attribute_id"
      " ORDER BY attribute_id");
  oldest.Bind(1, before);
  // The list is read to its end and the statement reset before the refresh changes the table that
  // it reads.
  std::vector<std::pair<std::int64_t, std::int64_t>> attributes;
  while (oldest.Step()) attributes.emplace_back(oldest.Int(0), oldest.Int(1));
  oldest.Reset();
  // Rounded up so that the hour containing before is recomputed whole, from the samples left in
  // it: 5400 gives 7200. The cap at kHighest, itself a multiple of the widest width, keeps the
  // rounding from overflowing.
  auto to = CeilTo(std::min(before, kHighest), kWidest);
  for (const auto& [attributeId, first] : attributes) {
    RefreshRollupsBetween(connection, attributeId, FloorTo(first, kWidest), to);
  }
}

// The attributes are listed in a read transaction of their own, then each is rebuilt and committed
// separately, so that no single transaction spans the whole database.
std::size_t RebuildRollups(Connection& connection) {
  std::vector<std::int64_t> attributes;
  {
    Transaction transaction(connection, Transaction::Kind::Read);
    auto& ids =
        connection.Prepare("SELECT DISTINCT attribute_id FROM samples ORDER BY attribute_id");
    while (ids.Step()) attributes.push_back(ids.Int(0));
    ids.Reset();
    transaction.Commit();
  }
  for (auto attributeId : attributes) {
    RetryOnConflict([&] {
      Transaction transaction(connection);
      // Deletes every row of the attribute, including buckets outside the range its samples now
      // span, which the refresh below would not reach.
      connection.Prepare("DELETE FROM sample_rollups WHERE attribute_id = ?1")
          .Bind(1, attributeId)
          .Run();
      auto& range =
          connection.Prepare("SELECT min(t), max(t) FROM samples WHERE attribute_id = ?1");
      range.Bind(1, attributeId);
      std::optional<std::pair<std::int64_t, std::int64_t>> bounds;
      if (range.Step() && !range.IsNull(0)) {
        // Clamped to the range that buckets may cover; kHighest - 1 is the last second inside it,
        // so rounding it down and adding an hour gives kHighest at most.
        bounds.emplace(std::max(range.Int(0), kLowest), std::min(range.Int(1), kHighest - 1));
      }
      range.Reset();
      if (bounds) {
        // The end is exclusive, so the hour of the last sample is added: samples from 100 to 7300
        // refresh [0, 10800).
        RefreshRollupsBetween(connection, attributeId, FloorTo(bounds->first, kWidest),
                              FloorTo(bounds->second, kWidest) + kWidest);
      }
      transaction.Commit();
    });
  }
  // Marked ready only after every listed attribute has committed. An exception on the way leaves
  // the mark as it was.
  RetryOnConflict([&] {
    Transaction transaction(connection);
    connection.Execute("UPDATE rollup_status SET ready = 1");
    transaction.Commit();
  });
  return attributes.size();
}

bool RollupsComplete(Connection& connection) {
  auto& status = connection.Prepare("SELECT ready FROM rollup_status");
  // A status table without a row counts as not ready.
  bool ready = status.Step() && status.Int(0) == 1;
  status.Reset();
  return ready;
}

namespace {

// Appends the summaries of [from, to) to pieces: the rollups of width
// level, or (level -1) the samples of [from, to] one by one; false at a
// bucket whose sum is not exact when an exact one is needed.
bool ReadPieces(Connection& connection, std::int64_t attributeId, int level, std::int64_t from,
                std::int64_t to, bool needExact, Summaries& pieces) {
  if (level < 0) {
    // [from, to] here: the samples at either end of the range.
    if (from > to) return true;
    auto& samples = connection.Prepare(
        "SELECT t, value FROM samples WHERE attribute_id = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t");
    samples.Bind(1, attributeId).Bind(2, from).Bind(3, to);
    while (samples.Step()) {
      auto value = samples.RealOrNull(1);
      // Each sample becomes a summary of its own under its exact time, so the folder takes samples
      // and buckets alike.
      pieces.emplace_back(samples.Int(0), SeriesSummary{});
      pieces.back().second.Add(Sample{samples.Int(0), value.value_or(0.0), !value});
    }
    samples.Reset();
    return true;
  }
  if (from >= to) return true;
  auto& rows = connection.Prepare(std::string("SELECT t, ") + kRollupColumns +
                                  " FROM sample_rollups WHERE attribute_id = ?1 AND width = ?2"
                                  " AND t >= ?3 AND t < ?4 ORDER BY t");
  rows.Bind(1, attributeId).Bind(2, kRollupWidths[static_cast<std::size_t>(level)]);
  rows.Bind(3, from).Bind(4, to);
  bool exact = true;
  while (exact && rows.Step()) {
    pieces.emplace_back(rows.Int(0), ReadSummary(rows, 1));
    // The inexact bucket is already in pieces at this point, so the caller has to discard them all
    // when the result is false.
    exact = !needExact || pieces.back().second.sum.Exact();
  }
  rows.Reset();
  return exact;
}

}  // namespace

// With start 30, end 7300 and interval 3600, the pieces are the samples 30 to 59, the minutes [60,
// 3600), the hour [3600, 7200), the minute [7200, 7260) and the samples 7260 to 7300.
bool ReadFromRollups(Connection& connection, std::int64_t attributeId,
                     const RequestParameters& parameters, std::vector<Sample>& out) {
  if (parameters.interval <= 0) return false;
  // The whole buckets of each width that divides the interval, nested:
  // [from[k], to[k]) inside [start, end] and inside the finer width's.
  std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
  // The request's end is inclusive and the bucket bounds are half-open, hence the + 1. Clamping
  // first keeps it from overflowing.
  auto last = std::min(parameters.end, kHighest - 1) + 1;
  auto first = std::max(parameters.start, kLowest);
  for (auto width : kRollupWidths) {
    // A bucket of a width that does not divide the interval could straddle two intervals. Wider
    // ones are multiples of this width and cannot divide it either, so the loop ends: an interval
    // of 300 uses minutes only, and 90 uses none.
    if (parameters.interval % width != 0) break;
    auto from = CeilTo(first, width);
    auto to = FloorTo(last, width);
    if (from >= to) break;
    bounds.emplace_back(from, to);
    first = from;
    last = to;
  }
  // The bounds are tested first, so a request that cannot use rollups costs no query here.
  if (bounds.empty() || !RollupsComplete(connection)) return false;

  // In time order: the samples before the finest whole bucket, each
  // width's buckets before the next width's, the widest in the middle, and
  // back down.
  bool needExact = parameters.aggregate != Aggregate::Count;
  Summaries pieces;
  auto levels = static_cast<int>(bounds.size());
  auto read = [&](int level, std::int64_t from, std::int64_t to) {
    return ReadPieces(connection, attributeId, level, from, to, needExact, pieces);
  };
  // Starts at the unclamped start, so that samples before kLowest, which have no bucket, are read
  // here. The last read does the same for the end.
  bool exact = read(-1, parameters.start, bounds[0].first - 1);
  for (int level = 0; exact && level + 1 < levels; ++level) {
    exact = read(level, bounds[level].first, bounds[level + 1].first);
  }
  // With a single level both loops around this are empty, and this reads all of its buckets.
  exact = exact && read(levels - 1, bounds.back().first, bounds.back().second);
  for (int level = levels - 2; exact && level >= 0; --level) {
    exact = read(level, bounds[level + 1].second, bounds[level].second);
  }
  exact = exact && read(-1, bounds[0].second, parameters.end);
  if (!exact) return false;

  // Collected aside and moved to out at the end, so that out does not change before the whole
  // answer is there.
  std::vector<Sample> results;
  IntervalFolder folder(parameters, [&](const Sample& sample) { results.push_back(sample); });
  for (const auto& [time, summary] : pieces) {
    if (!folder.Add(time, summary)) break;
  }
  folder.Finish();
  out = std::move(results);
  return true;
}

}  // namespace kiv::portal
