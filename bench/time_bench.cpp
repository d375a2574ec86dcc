// The time conversions over a result table of 1,000,000 rows (a Date field
// and a Double field), and the evaluation of the commonest time expression.
//
//   BM_ConvertResultTimesToLocal  every date of the table from UTC to Central
//                                 European time (utc:0), in place (the table
//                                 is converted again on every iteration), or
//                                 to UTC itself (utc:1), where nothing changes
//   BM_LocaliseDecimalPoints      every Double written with "," and read back
//                                 (floor:0), or with "." over values of at
//                                 most 15 digits (floor:1: nothing changes)
//   BM_EvaluateExpression         "NOW()-1" from text to value
//   BM_EvaluateParameterValue     "=NOW()-1" to its date-time text
#include <benchmark/benchmark.h>

#include <memory>

#include "kiv/date_time_text.hpp"
#include "kiv/expression.hpp"
#include "kiv/locale.hpp"
#include "kiv/recordset.hpp"
#include "kiv/time_zone.hpp"
#include "time/time_expressions.hpp"

namespace {

using kiv::Date;
using kiv::Variant;

constexpr std::size_t kRows = 1'000'000;

kiv::TimeZoneInformation CentralEurope() {
  kiv::TransitionRule end;
  end.form = kiv::TransitionRule::Form::kMonthWeekDay;
  end.month = 10;
  end.week = 5;
  end.seconds = 3 * 3600;
  kiv::TransitionRule start = end;
  start.month = 3;
  start.seconds = 2 * 3600;
  return {-60, -60, end, start};
}

// Minutes from 2024-01-01 (so across both changes of the year) and values
// with a fraction: of 17 digits, or (short) of at most 15.
std::shared_ptr<kiv::Recordset> Table(bool shortValues = false) {
  auto table = kiv::Recordset::Create();
  table->AppendField("DateTime", kiv::adDate, 8, kiv::adFldIsNullable);
  table->AppendField("Value", kiv::adDouble, 8, kiv::adFldIsNullable);
  table->Open();
  table->Reserve(kRows);
  std::vector<Variant> row(2);
  for (std::size_t i = 0; i < kRows; ++i) {
    row[0] = Variant(Date(45292.0 + static_cast<double>(i) / 1440.0));
    row[1] = Variant(static_cast<double>(i) / 8.0 + (shortValues ? 0.0 : 0.1));
    table->AppendRow(row);
  }
  return table;
}

void BM_ConvertResultTimesToLocal(benchmark::State& state) {
  kiv::OverrideTimeZone(state.range(0) ? kiv::TimeZoneInformation{} : CentralEurope());
  auto table = Table();
  for (auto _ : state) {
    kiv::ConvertResultTimesToLocal(table);
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_ConvertResultTimesToLocal)
    ->ArgName("utc")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_LocaliseDecimalPoints(benchmark::State& state) {
  const bool floor = state.range(0) != 0;
  kiv::OverrideDecimalSeparator(floor ? "." : ",");
  auto table = Table(floor);
  for (auto _ : state) {
    kiv::LocaliseDecimalPoints(table);
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  kiv::OverrideDecimalSeparator(std::nullopt);
}
BENCHMARK(BM_LocaliseDecimalPoints)
    ->ArgName("floor")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_EvaluateExpression(benchmark::State& state) {
  kiv::OverrideTimeZone(CentralEurope());
  for (auto _ : state) benchmark::DoNotOptimize(kiv::EvaluateExpression("NOW()-1"));
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_EvaluateExpression);

void BM_EvaluateParameterValue(benchmark::State& state) {
  kiv::OverrideTimeZone(CentralEurope());
  const Variant value("=NOW()-1");
  for (auto _ : state) benchmark::DoNotOptimize(kiv::detail::EvaluateParameterValue(value));
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_EvaluateParameterValue);

}  // namespace

BENCHMARK_MAIN();
