// Two daemons on one PostgreSQL database, each an RpcServer of its own on
// 127.0.0.1: clients of both save at once over HTTP, and every acknowledged
// save is there, whole, through either daemon. Runs where CTest starts the
// test cluster (tests/postgres).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "kiv/transport.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

// Client threads save items at once through two portal servers that share the fixture's PostgreSQL
// stores, and the rows are then counted through the servers' proxies. StartDaemon opens a server
// on those stores and connects an HTTP proxy to its port. The test divides its threads between the
// two proxies, joins them, and only then reads the row counts. The servers are stopped last, after
// the final call through a proxy.
struct Daemon {
  std::unique_ptr<portal::RpcServer> server;
  std::shared_ptr<RemotingObject> remoting;
  PortalServicePtr proxy;
};

Daemon StartDaemon(const PortalFixture& portal) {
  portal::PortalOptions options;
  options.dataFolder = portal.DataFolder();
  options.postgresStores = portal.Stores().postgres;
  options.hashCost = portal::HashCost::Minimum;
  Daemon daemon;
  daemon.server = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(options));
  // The options name no port, so the address below is built only after the server has started.
  daemon.server->Start();
  daemon.remoting = CreateHttpRemoting();
  daemon.remoting->Timeout(20000);
  daemon.proxy = daemon.remoting->CreateObject(
      "KivPortal.KivData", "http://127.0.0.1:" + std::to_string(daemon.server->Port()));
  return daemon;
}

TEST(PostgresDaemons, ConcurrentSavesOverHttpToTwoDaemonsAreAllKept) {
  if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
  PortalFixture portal;
  Daemon daemons[2] = {StartDaemon(portal), StartDaemon(portal)};
  auto cs = portal.ConnectionString();
  auto parent = portal.ItemId({"Demo Plant", "North Area"});
  auto base = portal.AttributeId({"Templates", "Attribute catalogue"}, "Flow");
  // Four clients with six saves each make 24 new items, so the level counted below must hold 2 +
  // 24 = 26 rows.
  constexpr int kClients = 4, kSaves = 6;
  std::atomic<int> failures{0};
  // Each thread appends only to its own saved[c], so the lists need no lock; the main thread reads
  // them after the joins.
  std::vector<std::int32_t> saved[kClients];
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop changes it while earlier threads are still running.
    clients.emplace_back([&, c] {
      // Clients 0 and 2 use the first daemon, 1 and 3 the second, so each proxy also serves two
      // threads at once.
      auto& service = *daemons[c % 2].proxy;
      for (int i = 0; i < kSaves; ++i) {
        try {
          saved[c].push_back(
              SaveItemWithTwoAttributes(service, cs, parent, base,
                                        "H" + std::to_string(c) + "-" + std::to_string(i))
                  .first);
        } catch (const Error& error) {
          // An exception leaving a thread function would terminate the process, so an Error is
          // recorded here and the client goes on with its next save.
          ++failures;
          ADD_FAILURE() << error.Description();
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0);
  for (auto& daemon : daemons) {
    std::string myCs = cs;
    std::int32_t level = parent;
    // The two pumps and every save, seen alike through both daemons.
    EXPECT_EQ(daemon.proxy->Elements(myCs, kivTypeItem, level)->StoredRowCount(),
              static_cast<std::size_t>(2 + kClients * kSaves));
  }
  // Items of clients 0 and 2 were saved through the first daemon, so reading their attributes
  // through the second shows that these crossed over too.
  for (const auto& list : saved) {
    for (auto id : list) {
      std::string myCs = cs;
      std::int32_t item = id;
      EXPECT_EQ(daemons[1].proxy->Elements(myCs, kivTypeAttribute, item)->StoredRowCount(), 2u);
    }
  }
  for (auto& daemon : daemons) daemon.server->Stop();
}

}  // namespace
}  // namespace kiv::testing
