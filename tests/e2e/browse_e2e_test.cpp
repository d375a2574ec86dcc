// Walking the demo plant over HTTP: the daemon's level answers say which
// items have children, so the walk asks only for those.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "support/counting_service.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

TEST(BrowseOverHttp, OneExchangePerItemWithChildren) {
  // Portal, counter and connection are made anew in each pass, so the calls of one loading mode
  // cannot add to those of the other.
  for (bool elementInfo : {false, true}) {
    SCOPED_TRACE(elementInfo ? "element information" : "levels");
    PortalFixture portal;
    CallCounts counts;
    auto connection = KivConnection::Create();
    connection->SetTransports(CountingTransports(counts));
    connection->UseHTTP(true);
    connection->LoadElementInfoOnInstance(elementInfo);
    ASSERT_TRUE(connection->OpenConnection(portal.ConnectionString(), portal.Address()));
    std::int64_t items = 0, withChildren = 0;
    std::vector<std::shared_ptr<KivItem>> level;
    for (auto item = connection->RootItem(); item; item = item->NextSibling())
      level.push_back(item);
    // Opening the connection and reading the top level are done by now; clearing here leaves just
    // the calls made by the walk.
    counts.clear();
    while (!level.empty()) {
      std::vector<std::shared_ptr<KivItem>> next;
      for (const auto& item : level) {
        ++items;
        auto child = item->FirstChild();
        if (child) ++withChildren;
        for (; child; child = child->NextSibling()) next.push_back(child);
      }
      level = std::move(next);
    }
    // Makes the next check meaningful: with 3 parents there must be at least 7 items, so a walk
    // that asked for every item could not pass.
    EXPECT_GT(items, 2 * withChildren);
    // Compares the whole map, so a call to any other method fails too.
    EXPECT_EQ(counts, (CallCounts{{elementInfo ? "GetItem" : "Elements", withChildren}}));
    connection->CloseConnection();
  }
}

}  // namespace
}  // namespace kiv::testing
