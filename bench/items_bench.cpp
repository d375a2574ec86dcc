// Building one level of 10,000 items from a scripted service answer, against
// decoding the same rows from the Recordset alone (every column read and
// converted into locals), and walking a cached tree of 100,100 items with
// FirstChild / NextSibling. Figures are per item.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "model/elements/item_loader.hpp"
#include "support/access/connection_test_access.hpp"
#include "support/access/item_test_access.hpp"
#include "support/fake_portal_service.hpp"
#include "support/tables.hpp"

namespace {

using kiv::CLng;
using kiv::Variant;
using kiv::detail::ConnectionTestAccess;
using kiv::detail::ItemLoader;
using kiv::detail::ItemTestAccess;
using kiv::testing::FakePortalService;

// A connection with a service, as if opened.
void Attach(kiv::KivConnection& c, kiv::PortalServicePtr service) {
  ConnectionTestAccess::SetServerObject(c, std::move(service));
  ConnectionTestAccess::SetState(c, kiv::kivStateConnected);
}

// A fresh, empty items cache on the connection.
void FreshItems(const std::shared_ptr<kiv::KivConnection>& c) {
  auto items = ItemTestAccess::CreateEmpty();
  ItemTestAccess::SetConnection(*items, c);
  ConnectionTestAccess::SetItems(*c, items);
}

void DropItems(kiv::KivConnection& c) {
  ConnectionTestAccess::SetItems(c, nullptr);
}

constexpr std::int32_t kLevel = 10'000;
constexpr std::int32_t kTopGroups = 100;
constexpr std::int32_t kChildren = 1'000;

kiv::RecordsetPtr LevelTable(std::int32_t firstId, std::int32_t rows) {
  auto table = kiv::testing::MakeTable({{"ID", kiv::adInteger, 4},
                                        {"Name", kiv::adVarChar, 255},
                                        {"Description", kiv::adVarChar, 255},
                                        {"TypeID", kiv::adInteger, 4},
                                        {"IconID", kiv::adInteger, 4},
                                        {"AccessFlag", kiv::adInteger, 4},
                                        {"ParentID", kiv::adInteger, 4}});
  table->Reserve(static_cast<std::size_t>(rows));
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::int32_t id = firstId + i;
    table->AppendRow({Variant(id), Variant("Item " + std::to_string(id)),
                      Variant("Description of item " + std::to_string(id)),
                      Variant(std::int32_t{i % 10 == 0 ? 64 : 32}), Variant(std::int32_t{i % 7}),
                      Variant(std::int32_t{31}), Variant(std::int32_t{-1})});
  }
  table->MoveFirst();
  return table;
}

// Every column of every row into locals, converted as the loader converts.
void DecodeRows(kiv::Recordset& table) {
  const std::int32_t id = table.FindField("ID"), name = table.FindField("Name"),
                     description = table.FindField("Description"), type = table.FindField("TypeID"),
                     icon = table.FindField("IconID"), access = table.FindField("AccessFlag"),
                     parent = table.FindField("ParentID");
  table.MoveFirst();
  while (!table.IsEOF()) {
    std::int32_t vId = CLng(table.Value(id));
    std::string vName = kiv::TextOf(table.Value(name));
    std::string vDescription = kiv::TextOf(table.Value(description));
    std::int32_t vType = CLng(table.Value(type));
    std::int32_t vIcon = CLng(table.Value(icon));
    std::int32_t vAccess = CLng(table.Value(access));
    std::int32_t vParent = CLng(table.Value(parent));
    benchmark::DoNotOptimize(vId);
    benchmark::DoNotOptimize(vName);
    benchmark::DoNotOptimize(vDescription);
    benchmark::DoNotOptimize(vType);
    benchmark::DoNotOptimize(vIcon);
    benchmark::DoNotOptimize(vAccess);
    benchmark::DoNotOptimize(vParent);
    table.MoveNext();
  }
}

void BM_DecodeLevel(benchmark::State& state) {
  auto table = LevelTable(1, kLevel);
  for (auto _ : state) DecodeRows(*table);
  state.SetItemsProcessed(state.iterations() * kLevel);
}
BENCHMARK(BM_DecodeLevel)->Unit(benchmark::kMillisecond);

// The top level through LoadChildItems into an empty cache: service call,
// one new object per row, links, cache entries.
void BM_BuildLevel(benchmark::State& state) {
  auto table = LevelTable(1, kLevel);
  auto service = std::make_shared<FakePortalService>();
  service->On("Elements", FakePortalService::Returns(Variant(table)));
  auto connection = kiv::KivConnection::Create();
  Attach(*connection, service);
  for (auto _ : state) {
    state.PauseTiming();
    FreshItems(connection);
    service->ClearCalls();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ItemLoader::LoadChildItems(nullptr, connection));
    state.PauseTiming();
    DropItems(*connection);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLevel);
}
BENCHMARK(BM_BuildLevel)->Unit(benchmark::kMillisecond);

// Reloading the same level: every row finds its cached object and refills it.
void BM_RebuildCachedLevel(benchmark::State& state) {
  auto table = LevelTable(1, kLevel);
  auto service = std::make_shared<FakePortalService>();
  service->On("Elements", FakePortalService::Returns(Variant(table)));
  auto connection = kiv::KivConnection::Create();
  Attach(*connection, service);
  FreshItems(connection);
  ItemLoader::LoadChildItems(nullptr, connection);
  for (auto _ : state) {
    service->ClearCalls();
    benchmark::DoNotOptimize(ItemLoader::LoadChildItems(nullptr, connection));
  }
  state.SetItemsProcessed(state.iterations() * kLevel);
}
BENCHMARK(BM_RebuildCachedLevel)->Unit(benchmark::kMillisecond);

// 100 top-level groups of 1,000 children each, walked depth-first.
void BM_WalkTree(benchmark::State& state) {
  std::vector<kiv::RecordsetPtr> levels;
  levels.push_back(LevelTable(1, kTopGroups));
  for (std::int32_t g = 1; g <= kTopGroups; ++g)
    levels.push_back(LevelTable(g * 10'000, kChildren));
  auto service = std::make_shared<FakePortalService>();
  service->On("Elements", [&levels](std::vector<Variant>& args) {
    const std::int32_t parent = CLng(args[2]);
    return Variant(levels[static_cast<std::size_t>(parent < 0 ? 0 : parent)]);
  });
  auto connection = kiv::KivConnection::Create();
  Attach(*connection, service);
  FreshItems(connection);
  auto items = connection->Items();
  for (auto top = items->RootItem(); top; top = top->NextSibling()) top->FirstChild();
  const auto cached = items->Count();
  std::int64_t walked = 0;
  for (auto _ : state) {
    walked = 0;
    for (auto top = items->RootItem(); top; top = top->NextSibling()) {
      ++walked;
      for (auto item = top->FirstChild(); item; item = item->NextSibling()) ++walked;
    }
    benchmark::DoNotOptimize(walked);
  }
  if (walked != cached) state.SkipWithError("walk missed cached items");
  state.SetItemsProcessed(state.iterations() * walked);
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

// Building and decoding the level alternately in one loop, so that both see
// the same machine load; reports build time / decode time.
void BM_BuildToDecodeRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto table = LevelTable(1, kLevel);
  auto service = std::make_shared<FakePortalService>();
  service->On("Elements", FakePortalService::Returns(Variant(table)));
  auto connection = kiv::KivConnection::Create();
  Attach(*connection, service);
  Clock::duration build{}, decode{};
  for (auto _ : state) {
    FreshItems(connection);
    service->ClearCalls();
    auto start = Clock::now();
    benchmark::DoNotOptimize(ItemLoader::LoadChildItems(nullptr, connection));
    build += Clock::now() - start;
    DropItems(*connection);
    start = Clock::now();
    DecodeRows(*table);
    decode += Clock::now() - start;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(build).count() / std::chrono::duration<double>(decode).count();
}
BENCHMARK(BM_BuildToDecodeRatio)->Unit(benchmark::kMillisecond);

}  // namespace

// Freed item memory stays with the process between iterations, so a level
// built after the previous one was dropped does not page memory in anew.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
