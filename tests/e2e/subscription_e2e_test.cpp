// Subscriptions against the reference portal, in-process and over HTTP: the
// values another client writes arrive in order, each once; over HTTP a
// daemon restart (the connection and the subscription lost, a value written
// meanwhile through another service on the same database) loses and
// repeats nothing; a login that loses its right to read an attribute gets
// the Gap event for it and nothing more of it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "database.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/paths.hpp"
#include "kiv/subscription.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

constexpr const char* kSetpoint = "Demo Plant/North Area/Pump P-101/Setpoint";
using Kind = SubscriptionEvent::Kind;

class SubscriptionEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  PortalFixture portal;
  std::unique_ptr<portal::RpcServer> server;
  int port = 0;

  bool Http() const { return GetParam(); }

  // A daemon of the fixture's folder on port (0: any free one).
  void Serve(int on = 0) {
    portal::PortalOptions options;
    options.dataFolder = portal.DataFolder();
    options.postgresStores = portal.Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    portal::RpcServerOptions serving;
    serving.port = on;
    server = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(options), serving);
    port = server->Start();
  }

  KivConnectionPtr Open(const std::string& connectionString = {}) {
    auto connection = KivConnection::Create();
    connection->UseHTTP(Http());
    if (!Http()) portal.RegisterLocal();
    if (Http() && !server) Serve();
    const std::string machine = Http() ? "127.0.0.1:" + std::to_string(port) : "";
    EXPECT_TRUE(connection->OpenConnection(
        connectionString.empty() ? portal.ConnectionString() : connectionString, machine, 10000));
    return connection;
  }

  static std::shared_ptr<KivAttribute> Setpoint(KivConnection& connection) {
    auto attribute = FindElement(connection, kSetpoint).attribute;
    EXPECT_NE(attribute, nullptr);
    return attribute;
  }

  // The values of the next deliveries until count came; also counts the
  // Retrying events.
  static std::vector<double> Collect(KivSubscription& subscription, std::size_t count,
                                     int* retries = nullptr,
                                     std::vector<double>* sequences = nullptr) {
    std::vector<double> values;
    for (int i = 0; i < 300 && values.size() < count; ++i) {
      const auto event = subscription.Next(100);
      if (event.kind == Kind::kRetrying && retries) ++*retries;
      EXPECT_NE(event.kind, Kind::kError) << event.description;
      EXPECT_NE(event.kind, Kind::kGap);
      if (event.kind != Kind::kDelivery) continue;
      auto& table = *event.table;
      for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
        values.push_back(CDbl(table.Value("Value")));
        if (sequences) sequences->push_back(CDbl(table.Value("Sequence")));
      }
    }
    return values;
  }
};

TEST_P(SubscriptionEndToEnd, ValuesAnotherClientWritesArriveInOrderEachOnce) {
  auto connection = Open();
  auto writer = Open();
  auto subscription = connection->CreateSubscription();
  subscription->Add({Setpoint(*connection)->ID()});
  subscription->Start();
  const double start = subscription->Sequence();
  auto setpoint = Setpoint(*writer);
  std::vector<double> written;
  for (int i = 0; i < 25; ++i) {
    written.push_back(10.5 + i);
    ASSERT_TRUE(writer->DataWrite(setpoint, Variant(written.back())));
  }
  std::vector<double> sequences;
  EXPECT_EQ(Collect(*subscription, written.size(), nullptr, &sequences), written);
  ASSERT_EQ(sequences.size(), written.size());
  EXPECT_GT(sequences.front(), start);
  for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_GT(sequences[i], sequences[i - 1]);
  // Nothing more comes.
  EXPECT_EQ(subscription->Next(300).kind, Kind::kNone);
  subscription->Stop();
  EXPECT_FALSE(subscription->Running());
}

TEST_P(SubscriptionEndToEnd, ADaemonRestartLosesAndRepeatsNothing) {
  if (!Http()) GTEST_SKIP() << "in-process there is no daemon to restart";
  auto connection = Open();
  auto subscription = connection->CreateSubscription();
  subscription->WaitTime(2000);
  subscription->Add({Setpoint(*connection)->ID()});
  subscription->Start();
  auto writer = Open();
  ASSERT_TRUE(writer->DataWrite(Setpoint(*writer), Variant(1.5)));
  EXPECT_EQ(Collect(*subscription, 1), std::vector<double>{1.5});

  server->Stop();
  server.reset();
  // Written while the daemon is down, through another service on the same
  // database.
  portal.RegisterLocal();
  auto local = KivConnection::Create();
  local->UseHTTP(false);
  ASSERT_TRUE(local->OpenConnection(portal.ConnectionString(), "", 10000));
  ASSERT_TRUE(local->DataWrite(Setpoint(*local), Variant(2.5)));
  Serve(port);
  ASSERT_TRUE(writer->DataWrite(Setpoint(*writer), Variant(3.5)));
  int retries = 0;
  EXPECT_EQ(Collect(*subscription, 2, &retries), (std::vector<double>{2.5, 3.5}));
  EXPECT_GT(retries, 0);
  EXPECT_EQ(subscription->Next(300).kind, Kind::kNone);
}

TEST_P(SubscriptionEndToEnd, ALoginThatLosesTheRightToReadGetsTheGapEvent) {
  portal.SetPassword("viewer", "viewer-password");
  auto connection = Open(portal.ConnectionString("viewer", "viewer-password"));
  auto writer = Open();
  const auto id = Setpoint(*connection)->ID();
  auto subscription = connection->CreateSubscription();
  subscription->WaitTime(2000);
  subscription->Add({id});
  subscription->Start();
  ASSERT_TRUE(writer->DataWrite(Setpoint(*writer), Variant(5.5)));
  EXPECT_EQ(Collect(*subscription, 1), std::vector<double>{5.5});

  // Taken out of its group, by another program on the database.
  {
    auto database = portal::OpenDatabase(portal.Stores(), portal.Name());
    database->Acquire()->Execute(
        "DELETE FROM memberships WHERE member_id = (SELECT id FROM logins WHERE name = "
        "'viewer')");
  }
  SubscriptionEvent gap;
  for (int i = 0; i < 300 && gap.kind == Kind::kNone; ++i) gap = subscription->Next(100);
  ASSERT_EQ(gap.kind, Kind::kGap) << gap.description;
  gap.table->MoveFirst();
  EXPECT_EQ(CLng(gap.table->Value("AttributeID")), id);
  EXPECT_GT(CDbl(gap.table->Value("FromSequence")), subscription->Sequence() - 1);
  EXPECT_EQ(CStr(gap.table->Value("Reason")), "access");
  // The subscription goes on; the attribute's later values do not come.
  ASSERT_TRUE(writer->DataWrite(Setpoint(*writer), Variant(6.5)));
  EXPECT_EQ(subscription->Next(500).kind, Kind::kNone);
  EXPECT_TRUE(subscription->Running());
}

INSTANTIATE_TEST_SUITE_P(Transports, SubscriptionEndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Http" : "InProcess"; });

}  // namespace
}  // namespace kiv::testing
