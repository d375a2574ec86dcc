/*
 * Fills an ID-keyed cache with 1000 members and checks that lookup by ID and by one-based position
 * both stay correct through growth, removal and re-adding.
 */
#include "kiv/detail/id_cache.hpp"

#include <gtest/gtest.h>

namespace kiv::detail {
namespace {

struct Member {
  int value;
};

TEST(IdCache, KeepsOrderFindsByIdAndSurvivesGrowthAndRemoval) {
  IdCache<Member> cache;
  EXPECT_EQ(cache.Find(1), nullptr);
  for (int i = 0; i < 1000; ++i) {
    // IDs that collide in the low bits, negative ones and zero.
    const std::int32_t id = (i % 2 ? -1 : 1) * i * 1024;
    // For example, i = 2 gives 2048 and i = 3 gives -3072.
    ASSERT_TRUE(cache.Add(id, std::make_shared<Member>(Member{i}))) << id;
  }
  // A duplicate ID is refused and the stored member stays.
  EXPECT_FALSE(cache.Add(0, std::make_shared<Member>(Member{-1})));
  EXPECT_EQ(cache.Size(), 1000u);
  EXPECT_EQ(cache.Find(-3 * 1024)->value, 3);
  EXPECT_EQ(cache.At(1)->value, 0);
  EXPECT_EQ(cache.At(1000)->value, 999);
  EXPECT_EQ(cache.At(1001), nullptr);

  EXPECT_TRUE(cache.Remove(2 * 1024));
  EXPECT_FALSE(cache.Remove(2 * 1024));
  EXPECT_FALSE(cache.Contains(2 * 1024));
  // Removal closes the gap: position 3 held value 2 and now holds 3. Adding 2 again appends it at
  // position 1000.
  EXPECT_EQ(cache.At(3)->value, 3);
  EXPECT_EQ(cache.Find(-999 * 1024)->value, 999);
  EXPECT_TRUE(cache.Add(2 * 1024, std::make_shared<Member>(Member{2})));
  EXPECT_EQ(cache.At(1000)->value, 2);

  int visited = 0;
  for (const auto& member : cache) visited += member != nullptr;
  EXPECT_EQ(visited, 1000);
}

}  // namespace
}  // namespace kiv::detail
