// Data requests: merging four time-series tables of 250,000 rows each into
// one table with a row per distinct time, and building the request table
// for 1,000 requests of three parameters each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/recordset.hpp"
#include "kiv/requests.hpp"
#include "kiv/time_zone.hpp"
#include "model/requests/request_builder.hpp"
#include "model/requests/result_shaping.hpp"
#include "support/access/attribute_test_access.hpp"
#include "support/zones.hpp"

namespace {

using kiv::Date;
using kiv::Variant;

// A time-series attribute with that ID and preferred name.
std::shared_ptr<kiv::KivAttribute> Attribute(std::int32_t id, const std::string& alias) {
  using kiv::detail::AttributeTestAccess;
  auto attribute = AttributeTestAccess::NewAttribute();
  AttributeTestAccess::SetID(*attribute, id);
  AttributeTestAccess::SetDataFormat(*attribute, kiv::kivFormatTimeSeries);
  attribute->PreferredName(alias);
  return attribute;
}

constexpr std::int32_t kSeriesRows = 250'000;
constexpr std::int32_t kSeries = 4;
constexpr double kSecond = 1.0 / 86400.0;

// Series k holds one sample a minute, shifted by k * 30 seconds: series 0 and
// 2 (and 1 and 3) share most of their times, so about half the rows merge.
kiv::RecordsetPtr SeriesTable(std::int32_t k) {
  auto table = kiv::Recordset::Create();
  table->AppendField("DateTime", kiv::adDate, 8, kiv::adFldIsNullable);
  table->AppendField("Value", kiv::adDouble, 8, kiv::adFldIsNullable);
  table->Open();
  table->Reserve(kSeriesRows);
  std::vector<Variant> row(2);
  for (std::int32_t i = 0; i < kSeriesRows; ++i) {
    row[0] = Variant(Date(45292.0 + (i * 60.0 + k * 30.0) * kSecond));
    row[1] = Variant(static_cast<double>(i % 1000) / 8.0);
    table->AppendRow(row);
  }
  return table;
}

std::shared_ptr<kiv::KivDataRequests> FourSeries() {
  const auto requests = kiv::KivDataRequests::Create();
  for (std::int32_t k = 0; k < kSeries; ++k) {
    requests->Add(Attribute(100 + k, "Series " + std::to_string(k)))->Data(SeriesTable(k));
  }
  return requests;
}

void BM_MergeFourSeries(benchmark::State& state) {
  kiv::OverrideTimeZone(kiv::testing::CentralEurope());
  const auto requests = FourSeries();
  std::int64_t merged = 0;
  for (auto _ : state) {
    const auto table = kiv::detail::MergeTimeSeries(*requests);
    merged = table->RecordCount();
    benchmark::DoNotOptimize(table);
  }
  state.counters["merged_rows"] = static_cast<double>(merged);
  state.counters["source_rows_per_s"] = benchmark::Counter(
      static_cast<double>(kSeries) * kSeriesRows, benchmark::Counter::kIsIterationInvariantRate);
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_MergeFourSeries)->Unit(benchmark::kMillisecond);

// The share of the merge that the decimal-point and local-time conversions
// of the merged table take: both run on a fresh copy of it.
void BM_ConvertMergedTable(benchmark::State& state) {
  kiv::OverrideTimeZone(kiv::testing::CentralEurope());
  const auto merged = kiv::detail::MergeTimeSeries(*FourSeries());
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_shared<kiv::Recordset>(*merged);
    state.ResumeTiming();
    kiv::detail::LocaliseAndConvert(copy);
  }
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_ConvertMergedTable)->Unit(benchmark::kMillisecond);

void BM_BuildRequestTable(benchmark::State& state) {
  kiv::OverrideTimeZone(kiv::testing::CentralEurope());
  const auto requests = kiv::KivDataRequests::Create();
  for (std::int32_t id = 1; id <= 1000; ++id) {
    auto parameters = kiv::KivDataParameters::Create();
    parameters->Add("STARTDATETIME", Date(45292.25), kiv::kivTypeDateTime);
    parameters->Add("ENDDATETIME", "=NOW()", kiv::kivTypeDateTime);
    parameters->Add("INTERVAL", 60, kiv::kivTypeLong);
    requests->Add(Attribute(id, "Attribute " + std::to_string(id)), parameters);
  }
  for (auto _ : state) {
    kiv::RecordsetPtr table;
    benchmark::DoNotOptimize(kiv::detail::BuildRequestTable(*requests, table));
    benchmark::DoNotOptimize(table);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(3000.0, benchmark::Counter::kIsIterationInvariantRate);
  kiv::OverrideTimeZone(std::nullopt);
}
BENCHMARK(BM_BuildRequestTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
