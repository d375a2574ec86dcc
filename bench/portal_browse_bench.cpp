// Browsing a large tree over HTTP: a tree of 111,111 items (a root with 10
// children each, 5 levels below it), built by this program straight into the
// database, walked level by level through a KivConnection to a portal daemon
// on 127.0.0.1 (a child process) with FirstChild / NextSibling, in both ways
// of loading: one Elements exchange per level (the default) and one GetItem
// exchange per level (LoadElementInfoOnInstance). The exchanges the walk
// made are counted on the client side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/transport.hpp"
#include "portal_admin.hpp"
#include "portal_server_process.hpp"
#include "support/counting_service.hpp"

namespace kiv {
namespace {

constexpr int kFanOut = 10;
constexpr int kDepth = 5;                 // levels below the root
constexpr std::int64_t kItems = 111'111;  // the root and its 5 levels
const char* const kRootName = "Browse Tree";

// The tree under a new top-level item, in one transaction: 0.5 s or so.
void BuildTree(const std::filesystem::path& folder, const std::string& name) {
  portal::WithDatabase(folder, name, [](portal::Connection& db) {
    auto& insert = db.Prepare(
        "INSERT INTO items(parent_id, type_id, name, description, icon_id)"
        " VALUES (?1, ?2, ?3, ?4, 0)");
    auto add = [&](std::optional<std::int64_t> parent, bool group, const std::string& text) {
      insert.Start().Bind(1, parent).Bind(2, std::int64_t{group ? 64 : 32}).Bind(3, text);
      insert.Bind(4, "Item " + text);
      insert.Run();
      return db.LastInsertId();
    };
    std::vector<std::int64_t> level{add(std::nullopt, true, kRootName)};
    for (int depth = 1; depth <= kDepth; ++depth) {
      std::vector<std::int64_t> next;
      next.reserve(level.size() * kFanOut);
      for (auto parent : level) {
        for (int i = 0; i < kFanOut; ++i) {
          next.push_back(
              add(parent, depth < kDepth, std::to_string(parent) + "." + std::to_string(i)));
        }
      }
      level = std::move(next);
    }
  });
}

KivConnectionPtr Open(bool elementInfo, testing::CallCounts& counts) {
  auto& portal = bench::Portal();
  auto connection = KivConnection::Create();
  connection->SetTransports(testing::CountingTransports(counts));
  connection->UseHTTP(true);
  connection->LoadElementInfoOnInstance(elementInfo);
  if (!connection->OpenConnection(portal.fixture->ConnectionString(),
                                  "127.0.0.1:" + std::to_string(portal.server->Port()))) {
    throw std::runtime_error("the portal refused the login");
  }
  return connection;
}

// Every item below root and root itself, level by level.
std::int64_t WalkLevels(const std::shared_ptr<KivItem>& root) {
  std::int64_t items = 1;
  std::vector<std::shared_ptr<KivItem>> level{root};
  while (!level.empty()) {
    std::vector<std::shared_ptr<KivItem>> next;
    for (const auto& item : level) {
      for (auto child = item->FirstChild(); child; child = child->NextSibling()) {
        next.push_back(child);
      }
    }
    items += static_cast<std::int64_t>(next.size());
    level = std::move(next);
  }
  return items;
}

struct Figures {
  double seconds = 0;
  double clientCpu = 0;
  double daemonCpu = 0;
  std::int64_t exchanges = 0;
};

// Times work, with the CPU this process and the daemon spent on it.
template <class Work>
void Measure(Figures& figures, Work&& work) {
  const auto daemon = std::to_string(bench::Portal().server->Pid());
  const double clientBefore = bench::ProcessCpuSeconds();
  const double daemonBefore = bench::ProcessCpuSeconds(daemon);
  const auto begin = std::chrono::steady_clock::now();
  work();
  figures.seconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  figures.clientCpu += bench::ProcessCpuSeconds() - clientBefore;
  figures.daemonCpu += bench::ProcessCpuSeconds(daemon) - daemonBefore;
}

void Report(benchmark::State& state, const Figures& figures, std::int64_t items) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["items"] = static_cast<double>(items);
  state.counters["items_per_s"] = static_cast<double>(items) * iterations / figures.seconds;
  state.counters["exchanges"] = static_cast<double>(figures.exchanges) / iterations;
  state.counters["ms_per_exchange"] =
      figures.exchanges > 0 ? figures.seconds * 1000 / static_cast<double>(figures.exchanges) : 0.0;
  state.counters["client_cpu_s"] = figures.clientCpu / iterations;
  state.counters["daemon_cpu_s"] = figures.daemonCpu / iterations;
}

void BM_BrowseTree(benchmark::State& state) {
  const bool elementInfo = state.range(0) != 0;
  testing::CallCounts counts;
  Figures figures;
  std::int64_t walked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto connection = Open(elementInfo, counts);
    std::shared_ptr<KivItem> root;
    for (auto item = connection->RootItem(); item; item = item->NextSibling()) {
      if (item->Name() == kRootName) root = item;
    }
    if (!root) throw std::runtime_error("no tree");
    counts.clear();
    state.ResumeTiming();
    Measure(figures, [&] { walked = WalkLevels(root); });
    state.PauseTiming();
    for (const auto& [method, count] : counts) figures.exchanges += count;
    connection->CloseConnection();
    state.ResumeTiming();
  }
  if (walked != kItems) state.SkipWithError("the walk did not reach every item");
  Report(state, figures, walked);
}
BENCHMARK(BM_BrowseTree)
    ->ArgName("element_info")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The same Elements exchanges (one for each item with children, level by
// level) made straight through a service, the tables read but no item
// objects made: through an HTTP proxy (the anchor of the walk), or on the
// fixture's in-process service (what the calls cost without HTTP).
std::int64_t ExchangesAlone(PortalService& service, const std::string& cs, Figures& figures) {
  std::int64_t items = 0;
  std::vector<std::int32_t> level{-1};
  while (!level.empty()) {
    std::vector<std::int32_t> next;
    for (auto id : level) {
      auto text = cs;
      auto table = service.Elements(text, kivTypeItem, id);
      ++figures.exchanges;
      const auto ids = table->FindField("ID");
      const auto names = table->FindField("Name");
      const auto hasChildren = table->FindField("HasChildren");
      for (std::size_t row = 0; row < table->StoredRowCount(); ++row) {
        // At the top level only the tree's root counts.
        if (id == -1 && CStr(table->StoredValue(row, names)) != kRootName) continue;
        ++items;
        if (CBool(table->StoredValue(row, hasChildren))) {
          next.push_back(CLng(table->StoredValue(row, ids)));
        }
      }
    }
    level = std::move(next);
  }
  return items;
}

void BM_ElementsExchangesAlone(benchmark::State& state) {
  auto& portal = bench::Portal();
  auto remoting = CreateHttpRemoting();
  auto proxy = remoting->CreateObject("KivPortal.KivData", portal.server->Address());
  PortalService& service = state.range(0) != 0 ? *proxy : *portal.fixture->Service();
  const auto cs = portal.fixture->ConnectionString();
  Figures figures;
  std::int64_t items = 0;
  for (auto _ : state) {
    Measure(figures, [&] { items = ExchangesAlone(service, cs, figures); });
  }
  // The top level's exchange is made at opening in the walk above.
  figures.exchanges -= state.iterations();
  if (items != kItems) state.SkipWithError("the exchanges did not reach every item");
  Report(state, figures, items);
}
BENCHMARK(BM_ElementsExchangesAlone)
    ->ArgName("http")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  kiv::testing::PortalFixtureOptions options;
  options.fixture = kiv::portal::Fixture::Empty;
  return kiv::bench::RunWithPortal(argc, argv, options, kiv::portal::RpcServerOptions{}.threads,
                                   [](kiv::testing::PortalFixture& fixture) {
                                     kiv::BuildTree(fixture.DataFolder(), fixture.Name());
                                   });
}
