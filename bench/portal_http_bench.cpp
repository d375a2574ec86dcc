// A 1,000,000-sample time-series request over HTTP on 127.0.0.1: from the
// portal daemon's SQLite database to a decoded Recordset in the client, side
// by side with the sqlite3 command-line tool exporting the same rows as CSV.
//
// The portal runs in a child process (bench/portal_server_process.hpp), so
// peak_client_MiB is the client's own high-water mark during the requests
// and client_growth_MiB its growth over the resident size before them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "support/portal_fixture.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kSamples = 1'000'000;

std::filesystem::path Database() {
  auto& fixture = *bench::Portal().fixture;
  return fixture.DataFolder() / (fixture.Name() + ".kivdb");
}

// The first time series of the demo plant (each has kSamples samples).
std::int32_t FindSeries() {
  auto database = Database();
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  std::int32_t id = 0;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT MIN(attribute_id) FROM samples", -1, &statement, nullptr) ==
          SQLITE_OK) {
    if (sqlite3_step(statement) == SQLITE_ROW) id = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (id == 0) throw std::runtime_error("no time series in the demo database");
  return id;
}

RecordsetPtr RequestTable(std::int32_t attributeId) {
  auto row = [&](const char* name, const char* value) {
    return std::vector<Variant>{Variant(attributeId), Variant("Flow"), Variant(name),
                                Variant(value), Variant(-1)};
  };
  return testing::MakeTable({{"AttribID", adInteger, 4},
                             {"Alias", adVarChar, 255},
                             {"ParamName", adVarChar, 255},
                             {"ParamValue", adVarChar, 255},
                             {"ArrayIndex", adInteger, 4}},
                            {row("STARTDATETIME", "1900-01-01 00:00:00"),
                             row("ENDDATETIME", "9999-12-31 23:59:59"), row("MAXROWS", "1000000")});
}

void BM_HttpTimeSeries1M(benchmark::State& state) {
  auto& portal = bench::Portal();
  auto attributeId = FindSeries();
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(120000);
  auto service = remoting->CreateObject("KivPortal.KivData", portal.server->Address());
  auto cs = portal.fixture->ConnectionString();
  bench::ResetPeakMemory();
  auto before = bench::ProcessMemoryMiB("VmRSS");
  for (auto _ : state) {
    auto table = RequestTable(attributeId);
    auto result = service->DataRequest(cs, true, table);
    auto rows = result.Get<VariantArray>()->at(0).As<Recordset>()->StoredRowCount();
    if (rows != kSamples) state.SkipWithError("wrong number of rows");
    benchmark::DoNotOptimize(rows);
  }
  auto peak = bench::ProcessMemoryMiB("VmHWM");
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kSamples),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_client_MiB"] = peak;
  state.counters["client_growth_MiB"] = peak - before;
}
BENCHMARK(BM_HttpTimeSeries1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_Sqlite3CliCsv1M(benchmark::State& state) {
  auto attributeId = FindSeries();
  auto command =
      "sqlite3 -csv '" + Database().string() +
      "' 'SELECT t, value FROM samples WHERE attribute_id = " + std::to_string(attributeId) +
      " ORDER BY t' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kSamples),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sqlite3CliCsv1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  kiv::testing::PortalFixtureOptions options;
  options.demoSampleMinutes = kiv::kSamples;
  return kiv::bench::RunWithPortal(argc, argv, options, 4);
}
