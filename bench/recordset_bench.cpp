// A million rows with a Date and a Double field: building, walking,
// filtering and sorting a Recordset, with std::sort over (date, row) pairs as
// the baseline for the sort.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "kiv/recordset.hpp"

namespace {

using kiv::Date;
using kiv::Recordset;
using kiv::Variant;

// Must stay within the range of std::uint32_t, since the std::sort baseline stores row numbers in
// that type.
constexpr std::size_t kRows = 1'000'000;

// Minutes from 2024-01-01 in a fixed shuffled order; values 0..99.
const std::vector<double>& ShuffledSerials() {
  // Built on the first call and shared afterwards, so a benchmark that calls this before its loop
  // keeps the shuffling out of the measured time.
  static const std::vector<double> serials = [] {
    std::vector<double> s(kRows);
    // A serial counts days, so a minute is 1/1440: i = 1440 gives 45293.0, one day after the
    // start.
    for (std::size_t i = 0; i < kRows; ++i) s[i] = 45292.0 + static_cast<double>(i) / 1440.0;
    std::shuffle(s.begin(), s.end(), std::mt19937_64(42));
    return s;
  }();
  return serials;
}

// Every value occurs in 10,000 rows; rows 42 and 142 both give 42.
double ValueOf(std::size_t row) {
  return static_cast<double>(row % 100);
}

std::shared_ptr<Recordset> EmptyTable() {
  auto table = Recordset::Create();
  table->AppendField("When", kiv::adDate, 8, kiv::adFldIsNullable);
  table->AppendField("Value", kiv::adDouble, 8, kiv::adFldIsNullable);
  table->Open();
  return table;
}

std::shared_ptr<Recordset> BuildByAppendRow() {
  const auto& serials = ShuffledSerials();
  auto table = EmptyTable();
  // One buffer serves all rows; its elements follow the field order, When and then Value.
  std::vector<Variant> row(2);
  for (std::size_t i = 0; i < kRows; ++i) {
    row[0] = Variant(Date(serials[i]));
    row[1] = Variant(ValueOf(i));
    table->AppendRow(row);
  }
  return table;
}

// Bytes the allocator has handed out (small blocks and mapped ones).
std::int64_t HeapInUse() {
  // Large blocks that malloc maps directly are missing from uordblks, so hblkhd is added. The
  // signed result lets a shrinking heap show as a negative difference.
  const auto info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// Call it after the loop, when iterations() is final. A growth of 16,000,000 bytes gives 16
// bytes_per_row; benchmarks that don't measure the heap pass 0.
void SetRowCounters(benchmark::State& state, std::int64_t heapGrowth) {
  state.counters["bytes_per_row"] = static_cast<double>(heapGrowth) / static_cast<double>(kRows);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_AppendRow(benchmark::State& state) {
  ShuffledSerials();
  std::int64_t growth = 0;
  for (auto _ : state) {
    const auto before = HeapInUse();
    auto table = BuildByAppendRow();
    // Read while the table is still alive. The table is freed at the end of each pass, within the
    // measured time, and the last pass supplies the reported growth.
    growth = HeapInUse() - before;
    benchmark::DoNotOptimize(table.get());
  }
  SetRowCounters(state, growth);
}

// Stores the same rows as BM_AppendRow, one field at a time, so the two results compare directly.
void BM_AddNewSetValueUpdate(benchmark::State& state) {
  const auto& serials = ShuffledSerials();
  std::int64_t growth = 0;
  for (auto _ : state) {
    const auto before = HeapInUse();
    auto table = EmptyTable();
    for (std::size_t i = 0; i < kRows; ++i) {
      table->AddNew();
      table->SetValue(0, Variant(Date(serials[i])));
      table->SetValue(1, Variant(ValueOf(i)));
      table->Update();
    }
    growth = HeapInUse() - before;
    benchmark::DoNotOptimize(table.get());
  }
  SetRowCounters(state, growth);
}

void BM_Walk(benchmark::State& state) {
  auto table = BuildByAppendRow();
  for (auto _ : state) {
    double sum = 0;
    for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
      // Both fields are nullable, but the results of Get are dereferenced unchecked: this relies
      // on the builder having put a Date and a double in every row.
      sum += table->Value(0).Get<Date>()->Serial() + *table->Value(1).Get<double>();
    }
    benchmark::DoNotOptimize(sum);
  }
  SetRowCounters(state, 0);
}

// Rewrites a value of every row in one walk, relying on the move to save
// each edit; bytes_per_row is the heap growth of one walk.
void BM_RewriteWalk(benchmark::State& state) {
  auto table = BuildByAppendRow();
  std::int64_t growth = 0;
  for (auto _ : state) {
    const auto before = HeapInUse();
    for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
      // The table outlives the pass, so values keep rising: a row that starts at 42 holds 43 after
      // one walk and 44 after two.
      table->SetValue(1, Variant(*table->Value(1).Get<double>() + 1.0));
    }
    growth = HeapInUse() - before;
  }
  SetRowCounters(state, growth);
}

void BM_FilterDouble(benchmark::State& state) {
  auto table = BuildByAppendRow();
  for (auto _ : state) {
    // Matches the rows whose number ends in 42, which is 10,000 of the million.
    table->Filter("Value=42");
    benchmark::DoNotOptimize(table->RecordCount());
  }
  SetRowCounters(state, 0);
}

void BM_SortByDate(benchmark::State& state) {
  auto table = BuildByAppendRow();
  for (auto _ : state) {
    table->Sort("When");
    benchmark::DoNotOptimize(table->AbsolutePosition());
  }
  SetRowCounters(state, 0);
}

void BM_StdSortDateRowPairs(benchmark::State& state) {
  const auto& serials = ShuffledSerials();
  std::vector<std::pair<double, std::uint32_t>> pairs(kRows);
  for (std::size_t i = 0; i < kRows; ++i) pairs[i] = {serials[i], static_cast<std::uint32_t>(i)};
  for (auto _ : state) {
    // Each pass sorts a fresh copy, because a second sort of the same vector would start from
    // ordered data. The copying is part of the measured time.
    auto work = pairs;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  SetRowCounters(state, 0);
}

BENCHMARK(BM_AppendRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNewSetValueUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortDateRowPairs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
