// Replays the expression fuzz corpus through the fuzz target's own entry, so
// that every build runs the inputs that once found faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../../fuzz/expression_fuzz.cpp"
#include "unit/time/zones.hpp"

namespace kiv {
namespace {

TEST(ExpressionCorpus, EveryInputIsEvaluatedOrRefused) {
  testing::ScopedTimeZone zone(testing::CentralEurope());
  testing::ScopedClock clock(testing::At(2004, 10, 31, 1, 30));
  const auto corpus =
      std::filesystem::path(__FILE__).parent_path() / "../../../fuzz/corpus/expression";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kiv
