// Large time-series requests over HTTP on 127.0.0.1: from the portal
// daemon's SQLite database to a decoded Recordset in the client, each
// iteration side by side with its anchor, the sqlite3 command-line tool
// exporting the same rows from the same file as CSV to /dev/null.
//
// The portal runs in a child process (bench/portal_server_process.hpp), so
// the client's memory and CPU are this process's own and the daemon's are
// read from /proc.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kiv/kiv.hpp"
#include "kiv/transport.hpp"
#include "portal_server_process.hpp"
#include "support/portal_fixture.hpp"
#include "support/raw_http.hpp"
#include "support/tables.hpp"
#include "wire/rpc_message.hpp"
#include "wire/stream_answer_reader.hpp"

namespace kiv {
namespace {

constexpr std::int64_t kSamples = 5'000'000;
// The samples end two hours before the demo's own (which end at demoEnd).
constexpr std::int64_t kDemoEnd = 1704110400;
constexpr const char* kFlowPath = "Demo Plant/North Area/Pump P-101/Flow";

std::filesystem::path Database() {
  auto& fixture = *bench::Portal().fixture;
  return fixture.DataFolder() / (fixture.Name() + ".kivdb");
}

std::int32_t& SeriesId() {
  static std::int32_t id = 0;
  return id;
}

RecordsetPtr RequestTable(std::int32_t attributeId, std::int64_t rows) {
  auto row = [&](const char* name, std::string value) {
    return std::vector<Variant>{Variant(attributeId), Variant("Flow"), Variant(name),
                                Variant(std::move(value)), Variant(-1)};
  };
  return testing::MakeTable(
      {{"AttribID", adInteger, 4},
       {"Alias", adVarChar, 255},
       {"ParamName", adVarChar, 255},
       {"ParamValue", adVarChar, 255},
       {"ArrayIndex", adInteger, 4}},
      {row("STARTDATETIME", "1900-01-01 00:00:00"), row("ENDDATETIME", "9999-12-31 23:59:59"),
       row("MAXROWS", std::to_string(rows))});
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this process, of its waited-for children, and of the daemon.
double CpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double DaemonCpuMs() {
  return bench::ProcessCpuSeconds(std::to_string(bench::Portal().server->Pid())) * 1e3;
}

// How a request is made.
enum Mode {
  // HTTP proxy, PortalService::DataRequest: SQLite to decoded Recordset
  // (the proxy announces binary columns and streamed tables, which the daemon then sends).
  kWire = 0,
  // As an application makes it: open a KivConnection, find the attribute,
  // KivConnection::DataRequest, the results in local time.
  kApplication = 1,
  // The same exchange as kWire from a client that does not announce column
  // texts (cpp-httplib, without the header): the plain JSON arrays.
  kPlainJson = 2,
  // The same from a client that announces column texts only.
  kColumnTexts = 3,
};

std::size_t RequestWire(std::int64_t rows, PortalService& service, std::string cs) {
  auto table = RequestTable(SeriesId(), rows);
  auto result = service.DataRequest(cs, true, table);
  return result.Get<VariantArray>()->at(0).As<Recordset>()->StoredRowCount();
}

std::size_t RequestPlainJson(std::int64_t rows, const std::string& cs, bool columnTexts) {
  auto& server = *bench::Portal().server;
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(300, 0);
  if (columnTexts) {
    client.set_default_headers(
        {{std::string(wire::kColumnsHeader), std::string(wire::kColumnTexts)}});
  }
  std::vector<Variant> args{Variant(cs), Variant(true),
                            Variant(ObjectPtr(RequestTable(SeriesId(), rows)))};
  auto reply = client.Post(std::string(wire::kRpcPath), wire::EncodeRequest("DataRequest", args, 1),
                           "application/json");
  if (!reply || reply->status != 200) throw std::runtime_error("plain request failed");
  auto response = wire::ParseResponse(std::move(reply->body), 1);
  return response.value.Get<VariantArray>()->at(0).As<Recordset>()->StoredRowCount();
}

std::size_t RequestAsApplication(std::int64_t rows, RecordsetPtr& kept) {
  auto& fixture = *bench::Portal().fixture;
  auto connection = KivConnection::Create();
  connection->UseHTTP(true);
  connection->KivServer(fixture.Name());
  connection->UserID(testing::PortalFixture::kAdminUser);
  connection->Password(testing::PortalFixture::kAdminPassword);
  auto address = "127.0.0.1:" + std::to_string(bench::Portal().server->Port());
  if (!connection->OpenConnection("", address)) throw std::runtime_error("login refused");
  auto element = FindElement(*connection, kFlowPath);
  if (!element.attribute) throw std::runtime_error("no attribute");
  auto parameters = KivDataParameters::Create();
  parameters->Add("STARTDATETIME", "1900-01-01 00:00:00", kivTypeDateTime);
  parameters->Add("ENDDATETIME", "9999-12-31 23:59:59", kivTypeDateTime);
  parameters->Add("MAXROWS", static_cast<std::int32_t>(rows), kivTypeLong);
  auto requests = KivDataRequests::Create();
  requests->Add(element.attribute, parameters);
  connection->DataRequest(requests);
  kept = requests->Data() ? requests->Data() : requests->ItemByIndex(1)->Data();
  connection->CloseConnection();
  return kept ? kept->StoredRowCount() : 0;
}

std::string AnchorCommand(std::int64_t rows) {
  return "sqlite3 -csv '" + Database().string() +
         "' 'SELECT t, value FROM samples WHERE attribute_id = " + std::to_string(SeriesId()) +
         " ORDER BY t LIMIT " + std::to_string(rows) + "' > /dev/null";
}

// The floor: the same rows read from the same file by a bare sqlite3_step
// loop in this process (each time and value read, nothing kept).
double StepLoopMs(std::int64_t rows) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  auto began = std::chrono::steady_clock::now();
  if (sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT t, value FROM samples WHERE attribute_id = ?1 ORDER BY t LIMIT ?2",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot read the samples");
  }
  sqlite3_bind_int64(statement, 1, SeriesId());
  sqlite3_bind_int64(statement, 2, rows);
  std::int64_t times = 0;
  double values = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    times += sqlite3_column_int64(statement, 0);
    values += sqlite3_column_double(statement, 1);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  benchmark::DoNotOptimize(times);
  benchmark::DoNotOptimize(values);
  return Milliseconds(std::chrono::steady_clock::now() - began);
}

// Each iteration: the anchor, then the request; the time is the request's.
void BM_TimeSeries(benchmark::State& state) {
  auto rows = state.range(0);
  auto mode = static_cast<Mode>(state.range(1));
  auto& portal = bench::Portal();
  auto remoting = CreateHttpRemoting();
  remoting->Timeout(300000);
  auto service = remoting->CreateObject("KivPortal.KivData", portal.server->Address());
  auto cs = portal.fixture->ConnectionString();
  auto anchor = AnchorCommand(rows);
  double anchorMs = 0, anchorCpu = 0, stepMs = 0, requestMs = 0, clientCpu = 0, daemonCpu = 0;
  double peakGrowth = 0, tableMiB = 0;
  for (auto _ : state) {
    auto childCpu = CpuMs(RUSAGE_CHILDREN);
    auto began = std::chrono::steady_clock::now();
    if (std::system(anchor.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    anchorMs += Milliseconds(std::chrono::steady_clock::now() - began);
    anchorCpu += CpuMs(RUSAGE_CHILDREN) - childCpu;
    stepMs += StepLoopMs(rows);

    malloc_trim(0);
    auto before = bench::ProcessMemoryMiB("VmRSS");
    bench::ResetPeakMemory();
    auto ownCpu = CpuMs(RUSAGE_SELF);
    auto theirCpu = DaemonCpuMs();
    began = std::chrono::steady_clock::now();
    RecordsetPtr kept;
    std::size_t got = mode == kWire          ? RequestWire(rows, *service, cs)
                      : mode == kApplication ? RequestAsApplication(rows, kept)
                                             : RequestPlainJson(rows, cs, mode == kColumnTexts);
    auto took = std::chrono::steady_clock::now() - began;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    requestMs += Milliseconds(took);
    clientCpu += CpuMs(RUSAGE_SELF) - ownCpu;
    daemonCpu += DaemonCpuMs() - theirCpu;
    if (got != static_cast<std::size_t>(rows)) state.SkipWithError("wrong number of rows");
    peakGrowth = std::max(peakGrowth, bench::ProcessMemoryMiB("VmHWM") - before);
    if (kept) {
      malloc_trim(0);
      tableMiB = bench::ProcessMemoryMiB("VmRSS") - before;
    }
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["anchor_ms"] = anchorMs / n;
  state.counters["ratio"] = requestMs / anchorMs;
  state.counters["step_loop_ms"] = stepMs / n;
  state.counters["over_step_loop"] = requestMs / stepMs;
  state.counters["anchor_cpu_ms"] = anchorCpu / n;
  state.counters["client_cpu_ms"] = clientCpu / n;
  state.counters["daemon_cpu_ms"] = daemonCpu / n;
  state.counters["peak_growth_MiB"] = peakGrowth;
  if (mode == kApplication) {
    state.counters["table_MiB"] = tableMiB;
    state.counters["peak_over_table"] = tableMiB > 0 ? peakGrowth / tableMiB : 0;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TimeSeries)
    ->ArgNames({"rows", "mode"})
    ->ArgsProduct({{10'000, 100'000, 1'000'000, 5'000'000},
                   {kWire, kApplication, kPlainJson, kColumnTexts}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

// A DataRequest for rows samples on a connection of its own, announcing
// binary columns; returns the socket.
int SendBinaryRequest(std::int64_t rows) {
  auto& portal = bench::Portal();
  std::vector<Variant> args{Variant(portal.fixture->ConnectionString()), Variant(true),
                            Variant(ObjectPtr(RequestTable(SeriesId(), rows)))};
  auto body = wire::EncodeRequest("DataRequest", args, 1);
  auto head = testing::PostHeader(body.size());
  head.insert(head.size() - 2, "Kiv-Columns: binary\r\n");
  int fd = testing::ConnectLoopback(portal.server->Port());
  if (!testing::SendAll(fd, head + body)) throw std::runtime_error("cannot send the request");
  return fd;
}

// Time to the first row at the client against the whole request, for a
// streamed answer (the library's announcement: text, binary, stream) read
// as it comes by the library's reader: the first row is there once the
// reader has appended the first batch to its table.
void BM_FirstRow(benchmark::State& state) {
  auto rows = state.range(0);
  auto& portal = bench::Portal();
  std::vector<Variant> args{Variant(portal.fixture->ConnectionString()), Variant(true),
                            Variant(ObjectPtr(RequestTable(SeriesId(), rows)))};
  double firstMs = 0, wholeMs = 0;
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", portal.server->Port());
    httplib::Request request;
    request.method = "POST";
    request.path = std::string(wire::kRpcPath);
    request.body = wire::EncodeRequest("DataRequest", args, 1);
    request.headers = {{"Content-Type", "application/json"},
                       {std::string(wire::kColumnsHeader), "text, binary, stream"}};
    std::optional<wire::StreamAnswerReader> reader;
    std::optional<std::chrono::steady_clock::time_point> first;
    request.content_receiver = [&](const char* data, std::size_t length, std::uint64_t,
                                   std::uint64_t) {
      if (!reader) reader.emplace(1, std::size_t{1} << 30);
      reader->Feed({data, length});
      if (!first && reader->RowsReceived() > 0) first = std::chrono::steady_clock::now();
      return true;
    };
    auto began = std::chrono::steady_clock::now();
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!client.send(request, response, error) || !reader) {
      state.SkipWithError("the request failed");
      break;
    }
    auto answer = reader->Finish();
    auto ended = std::chrono::steady_clock::now();
    if (!first || answer.failed) {
      state.SkipWithError("no rows came");
      break;
    }
    firstMs += Milliseconds(*first - began);
    wholeMs += Milliseconds(ended - began);
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["first_row_ms"] = firstMs / n;
  state.counters["whole_ms"] = wholeMs / n;
  state.counters["first_row_share"] = firstMs / wholeMs;
}
BENCHMARK(BM_FirstRow)
    ->ArgName("rows")
    ->Arg(5'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

// A client that goes while its request is served: it sends a request for
// rows samples, closes its connection after delay_ms, and the daemon's CPU
// time is watched until it has not grown for 200 ms. stop_ms is how long
// after the close it last grew (to the clock tick of /proc, 10 ms), against
// the daemon's CPU time for a whole request of the same rows (full_cpu_ms).
void BM_Abandoned(benchmark::State& state) {
  auto rows = state.range(0);
  auto delay = std::chrono::milliseconds(state.range(1));
  double stopMs = 0, fullCpu = 0, abandonedCpu = 0;
  for (auto _ : state) {
    auto before = DaemonCpuMs();
    int fd = SendBinaryRequest(rows);
    std::string answer = testing::ReadUntilClosed(fd);
    close(fd);
    fullCpu += DaemonCpuMs() - before;

    before = DaemonCpuMs();
    fd = SendBinaryRequest(rows);
    std::this_thread::sleep_for(delay);
    close(fd);
    auto closed = std::chrono::steady_clock::now();
    auto lastGrowth = closed;
    double cpu = DaemonCpuMs();
    while (std::chrono::steady_clock::now() - lastGrowth < std::chrono::milliseconds(200)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto now = DaemonCpuMs();
      if (now > cpu) lastGrowth = std::chrono::steady_clock::now();
      cpu = now;
    }
    stopMs += Milliseconds(lastGrowth - closed);
    abandonedCpu += cpu - before;
    state.SetIterationTime(std::chrono::duration<double>(lastGrowth - closed).count());
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["stop_ms"] = stopMs / n;
  state.counters["full_cpu_ms"] = fullCpu / n;
  state.counters["abandoned_cpu_ms"] = abandonedCpu / n;
}
BENCHMARK(BM_Abandoned)
    ->ArgNames({"rows", "delay_ms"})
    ->Args({5'000'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  kiv::testing::PortalFixtureOptions options;
  options.demoEnd = kiv::kDemoEnd;
  return kiv::bench::RunWithPortal(argc, argv, options, 4, [](auto& fixture) {
    auto& id = kiv::SeriesId();
    id = fixture.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
    fixture.CreateSamples(id, kiv::kDemoEnd - 120 * 60 - kiv::kSamples * 60, 60, kiv::kSamples);
  });
}
