// Live values over HTTP: samples written by `kiv-portal import` in another
// process arrive in order across a forced reconnect, waiting calls hold no
// worker, and a write through a second daemon on the same PostgreSQL
// database reaches a subscriber of the first.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "crash/child_process.hpp"
#include "kiv/transport.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"
#include "support/raw_http.hpp"
#include "support/tables.hpp"

namespace kiv::testing {
namespace {

// Runs portal daemons inside the test process and drives them with the portal's remote calls
// rather than the subscription class. Subscribe yields a subscription id and a sequence, and both
// go into Collect for each Changes call. The sequence a call writes back is the reader's whole
// position, so it must be carried into the next call, even on a new connection. Daemon keeps the
// service beside the server because WaitingChanges tells a test when calls are really parked.
const std::vector<std::string> kPump{"Demo Plant", "North Area", "Pump P-101"};

struct Daemon {
  std::shared_ptr<portal::KivPortalService> service;
  std::unique_ptr<portal::RpcServer> server;

  // Daemons built from one fixture open the same folder and the same PostgreSQL stores. No port is
  // chosen here, so clients ask the running server for it.
  explicit Daemon(const PortalFixture& portal, int threads = 8) {
    portal::PortalOptions options;
    options.dataFolder = portal.DataFolder();
    options.postgresStores = portal.Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    service = portal::KivPortalService::Open(options);
    portal::RpcServerOptions serverOptions;
    serverOptions.threads = threads;
    server = std::make_unique<portal::RpcServer>(service, serverOptions);
    server->Start();
  }
  // A client of its own: a connection of its own.
  PortalServicePtr Client() const {
    auto remoting = CreateHttpRemoting();
    // Longer than the 20 s waits the tests ask of Changes, so the client does not give up on a
    // call that is merely parked.
    remoting->Timeout(30000);
    return remoting->CreateObject("KivPortal.KivData",
                                  "http://127.0.0.1:" + std::to_string(server->Port()));
  }
};

// Pairs of attribute id and value text in row order, with the number of rows in the gaps table.
struct Delivery {
  std::vector<std::pair<std::int32_t, std::string>> values;
  std::size_t gaps = 0;
};

// One Changes call; sequence moves on as written back.
Delivery Collect(PortalService& service, std::string cs, const std::string& id, double& sequence,
                 std::int32_t waitMs) {
  auto answer = service.Changes(cs, id, sequence, waitMs);
  // The answer holds the changes table first and the gaps table second; at() throws if either is
  // absent.
  const auto& tables = *answer.Get<VariantArray>();
  Delivery delivery;
  auto changes = tables.at(0).As<Recordset>();
  for (std::size_t r = 0; r < changes->StoredRowCount(); ++r) {
    // Columns are read by position, 1 for the attribute id and 3 for the value, so reordering them
    // breaks the comparisons below.
    delivery.values.emplace_back(CLng(changes->StoredValue(r, 1)),
                                 TextOf(changes->StoredValue(r, 3)));
  }
  delivery.gaps = tables.at(1).As<Recordset>()->StoredRowCount();
  return delivery;
}

std::string Subscribe(PortalService& service, std::string cs, const IdList& ids, double& sequence) {
  return TextOf(service.Subscribe(cs, ids, sequence));
}

TEST(LiveValues, ImportsOfAnotherProcessArriveInOrderAcrossAForcedReconnect) {
  PortalFixture portal;
  Daemon daemon(portal);
  auto cs = portal.ConnectionString();
  auto flow = portal.AttributeId(kPump, "Flow");
  double sequence = 0;
  auto client = daemon.Client();
  // Subscribing before the import starts makes all 30 rows changes that come after this sequence.
  auto id = Subscribe(*client, cs, {flow}, sequence);

  auto history = portal.DataFolder() / "history.csv";
  {
    // The block closes the stream, and so flushes it, before the import reads the file.
    std::ofstream out(history);
    // Starting at minute 10 keeps two digits without padding: i = 0 gives 00:10 with value 0, i =
    // 29 gives 00:39 with value 29.
    for (int i = 0; i < 30; ++i) out << "2030-01-01T00:" << (10 + i) << ":00Z," << i << "\n";
  }
  std::vector<std::string> command{
      KIV_PORTAL_PROGRAM, "import",      "--data",      portal.DataFolder().string(),
      "--name",           portal.Name(), "--attribute", "Demo Plant/North Area/Pump P-101/Flow"};
  std::filesystem::path stores;
  // The child process shares no memory with the daemon, so on PostgreSQL it needs a file naming
  // the fixture's database.
  if (TestingOnPostgres()) {
    stores = portal.DataFolder() / "stores.conf";
    std::ofstream(stores) << portal.Name() << " = " << portal.Stores().postgres.at(portal.Name())
                          << "\n";
    command.insert(command.end(), {"--stores", stores.string()});
  }
  command.push_back(history.string());
  ChildProcess import(command);

  std::vector<std::pair<std::int32_t, std::string>> received;
  // May return fewer than 30 values, since the import can still be running.
  auto first = Collect(*client, cs, id, sequence, 20000);
  received = first.values;
  EXPECT_EQ(first.gaps, 0u);
  ASSERT_EQ(import.Wait(), 0);
  // The client's connection goes; a new one resumes with the last sequence.
  client.reset();
  client = daemon.Client();
  // Values may come split over several calls. Each pass must bring at least one, so a lost value
  // fails the test instead of looping.
  while (received.size() < 30) {
    auto more = Collect(*client, cs, id, sequence, 20000);
    ASSERT_FALSE(more.values.empty());
    EXPECT_EQ(more.gaps, 0u);
    received.insert(received.end(), more.values.begin(), more.values.end());
  }
  ASSERT_EQ(received.size(), 30u);
  // Checks order, loss and repetition together: received[12] must be flow with the text 12.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(received[i], std::make_pair(flow, std::to_string(i)));
  // A wait of 0 asks only for what is there already; anything returned would be a repeat.
  EXPECT_TRUE(Collect(*client, cs, id, sequence, 0).values.empty());
}

TEST(LiveValues, WaitingCallsHoldNoWorker) {
  PortalFixture portal;
  Daemon daemon(portal, 2);
  auto cs = portal.ConnectionString();
  auto setpoint = portal.AttributeId(kPump, "Setpoint");
  // Three times as many waiting calls as workers, each on a connection of
  // its own.
  constexpr int kWaiting = 6;
  std::vector<std::thread> waiting;
  std::vector<Delivery> deliveries(kWaiting);
  for (int i = 0; i < kWaiting; ++i) {
    double sequence = 0;
    auto client = daemon.Client();
    auto id = Subscribe(*client, cs, {setpoint}, sequence);
    // Client, id and sequence are copied because they end with each pass, and mutable lets Collect
    // advance the copy. Each thread writes its own element of a vector sized beforehand, so no
    // lock is needed.
    waiting.emplace_back([&, i, client, id, sequence]() mutable {
      deliveries[i] = Collect(*client, cs, id, sequence, 30000);
    });
  }
  // A write before all six are parked could be found at once by a late call, which would then
  // never have waited.
  while (daemon.service->WaitingChanges() < kWaiting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Other calls are served while they wait: a write, through a worker.
  auto writer = daemon.Client();
  auto table = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                         {{Variant(setpoint), std::string("7")}});
  bool flag = false;
  auto writerCs = cs;
  // With two workers and six parked calls, this is answered only if parking gives the worker back.
  EXPECT_TRUE(CBool(writer->TestConnection(writerCs)));
  EXPECT_EQ(daemon.service->WaitingChanges(), static_cast<std::size_t>(kWaiting));
  EXPECT_EQ(TextOf(writer->CommitData(writerCs, flag, table)), "");
  for (auto& thread : waiting) thread.join();
  for (const auto& delivery : deliveries) {
    EXPECT_EQ(delivery.values,
              (std::vector<std::pair<std::int32_t, std::string>>{{setpoint, "7"}}));
  }
  EXPECT_EQ(daemon.service->WaitingChanges(), 0u);
}

TEST(LiveValues, AParkedCallWhoseClientGoesAwayStopsWaiting) {
  PortalFixture portal;
  Daemon daemon(portal, 2);
  auto cs = portal.ConnectionString();
  double sequence = 0;
  auto id = Subscribe(*daemon.Client(), cs, {portal.AttributeId(kPump, "Setpoint")}, sequence);
  // Written by hand because the test must close the bare socket in mid-call. cs and id go in
  // unescaped, so neither may hold a quote or backslash.
  auto body = R"({"jsonrpc":"2.0","id":1,"method":"Changes","params":[")" + cs + R"(",")" + id +
              R"(",)" + std::to_string(static_cast<long long>(sequence)) + ",60000]}";
  int fd = ConnectLoopback(daemon.server->Port());
  ASSERT_TRUE(SendAll(fd,
                      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  // Closing earlier could leave the count at 0 without any call having been parked.
  while (daemon.service->WaitingChanges() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  // Long before its minute is up, the wait no longer counts.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // 30 s is half the 60000 ms asked for, so the wait running out cannot make the test pass.
  while (daemon.service->WaitingChanges() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(daemon.service->WaitingChanges(), 0u);
}

TEST(LiveValues, AWriteThroughASecondDaemonReachesASubscriberOfTheFirst) {
  if (!TestingOnPostgres()) GTEST_SKIP() << "needs the test cluster";
  PortalFixture portal;
  // The writes never go through the subscriber's own service object.
  Daemon subscriberSide(portal), writerSide(portal);
  auto cs = portal.ConnectionString();
  auto setpoint = portal.AttributeId(kPump, "Setpoint");
  auto subscriber = subscriberSide.Client();
  double sequence = 0;
  auto id = Subscribe(*subscriber, cs, {setpoint}, sequence);
  auto writer = writerSide.Client();
  std::vector<std::pair<std::int32_t, std::string>> received;
  for (const char* value : {"1", "2", "3"}) {
    auto table = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                           {{Variant(setpoint), std::string(value)}});
    bool flag = false;
    auto writerCs = cs;
    ASSERT_EQ(TextOf(writer->CommitData(writerCs, flag, table)), "");
  }
  while (received.size() < 3) {
    auto more = Collect(*subscriber, cs, id, sequence, 20000);
    ASSERT_FALSE(more.values.empty());
    received.insert(received.end(), more.values.begin(), more.values.end());
  }
  EXPECT_EQ(received, (std::vector<std::pair<std::int32_t, std::string>>{
                          {setpoint, "1"}, {setpoint, "2"}, {setpoint, "3"}}));
}

}  // namespace
}  // namespace kiv::testing
