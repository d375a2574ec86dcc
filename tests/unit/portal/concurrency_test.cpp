// Several threads calling one in-process service at once, writers included.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

// Six threads each save ten items under the same parent and list that level after every save, so
// reads overlap with writes.
TEST(PortalConcurrency, ParallelSavesAndReadsAllSucceed) {
  PortalFixture portal;
  auto service = portal.Service();
  std::string cs = portal.ConnectionString();
  auto parent = ItemId(*service, cs, {"Demo Plant", "South Area"});
  constexpr int kThreads = 6, kSaves = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        try {
          // Every pass works on its own copies; of the captured strings and numbers, the threads
          // only read cs and parent. Thread and pass number make each name unique, such as T3-7.
          std::string myCs = cs, name = "T" + std::to_string(t) + "-" + std::to_string(i), d;
          std::int32_t id = 0, icon = 0;
          TextList permissions{"1,31"}, none{}, empty{""};
          Variant ids;
          service->SaveItem(myCs, id, parent, 32, icon, name, d, permissions, none, empty, empty,
                            ids);
          std::int32_t level = parent;
          service->Elements(myCs, kivTypeItem, level);
        } catch (const Error& error) {
          // Caught here because an exception leaving a thread function would end the whole
          // program.
          ++failures;
          ADD_FAILURE() << error.Description();
        }
      }
    });
  }
  // The threads hold references to locals of this test, so they must finish before the results are
  // read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  std::int32_t level = parent;
  // Expects 61 rows: the 60 saved items and one besides.
  EXPECT_EQ(service->Elements(cs, kivTypeItem, level)->StoredRowCount(),
            static_cast<std::size_t>(1 + kThreads * kSaves));
}

}  // namespace
}  // namespace kiv::testing
