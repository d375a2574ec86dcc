// Opening a connection to the reference portal and browsing its item tree,
// in-process (distributed transport, local registry) and over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "kiv/connection.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/security.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

class ConnectionEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  PortalFixture portal;
  std::vector<kivState> states;

  KivConnectionPtr Connection() {
    auto connection = KivConnection::Create();
    const bool http = GetParam();
    connection->UseHTTP(http);
    if (!http) portal.RegisterLocal();
    connection->Handlers().StateChanged = [this](kivState s) { states.push_back(s); };
    return connection;
  }
  std::string Machine() { return GetParam() ? portal.Address() : ""; }
};

TEST_P(ConnectionEndToEnd, OpensAndBrowsesTheWholeTree) {
  auto connection = Connection();
  ASSERT_TRUE(connection->OpenConnection(portal.ConnectionString(), Machine(), 5000));
  EXPECT_EQ(states, (std::vector<kivState>{kivStateConnecting, kivStateConnected}));
  EXPECT_EQ(connection->Timeout(), GetParam() ? 5000 : -1);
  ASSERT_NE(connection->Logins(), nullptr);
  EXPECT_GT(connection->Logins()->Count(), 0);
  EXPECT_GT(connection->Icons()->Count(), 0);

  // Depth-first over every level; each item is reached once, with the path
  // of its parent and links back to it.
  std::set<std::int32_t> seen;
  std::function<void(const KivItemPtr&, const std::string&)> walk = [&](const KivItemPtr& first,
                                                                        const std::string& path) {
    for (auto item = first; item; item = item->NextSibling()) {
      EXPECT_TRUE(seen.insert(item->ID()).second) << item->ID();
      EXPECT_EQ(item->Path(), path);
      EXPECT_EQ(item->FirstSibling(), first);
      if (auto child = item->FirstChild()) {
        EXPECT_EQ(child->Parent(), item);
        walk(child, path + "\\" + item->Name());
      }
    }
  };
  walk(connection->RootItem(), "");
  EXPECT_GT(seen.size(), 3u);
  EXPECT_EQ(static_cast<std::size_t>(connection->Items()->Count()), seen.size());
  for (const auto id : seen) EXPECT_EQ(connection->Items()->Item(id)->ID(), id);

  EXPECT_TRUE(connection->Refresh());
  EXPECT_NE(connection->RootItem(), nullptr);
  EXPECT_TRUE(connection->CloseConnection());
  EXPECT_EQ(connection->Items(), nullptr);
}

TEST_P(ConnectionEndToEnd, WrongPasswordIsRefused) {
  auto connection = Connection();
  EXPECT_FALSE(connection->OpenConnection(
      portal.ConnectionString(PortalFixture::kAdminUser, "wrong"), Machine()));
  EXPECT_EQ(connection->State(), kivStateDisconnected);
  EXPECT_EQ(connection->Items(), nullptr);
}

// With a machine name both transports reach the daemon on that machine (the
// distributed one activates the object there); without one there is no
// machine to ask, and the list is empty.
TEST_P(ConnectionEndToEnd, ListsTheRegisteredServers) {
  auto connection = Connection();
  const auto names = connection->GetRegisteredServers(portal.Address());
  EXPECT_NE(std::find(names.begin(), names.end(), portal.Name()), names.end());
  EXPECT_TRUE(connection->GetRegisteredServers().empty());
  EXPECT_EQ(connection->State(), kivStateDisconnected);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http" : "InProcess"; });

}  // namespace
}  // namespace kiv::testing
