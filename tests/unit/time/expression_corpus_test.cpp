// Replays the expression fuzz corpus through the fuzz target's own entry, so
// that every build runs the inputs that once found faults.
#include <gtest/gtest.h>

#include "../../../fuzz/expression_fuzz.cpp"
#include "support/fuzz_corpus.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

TEST(ExpressionCorpus, EveryInputIsEvaluatedOrRefused) {
  testing::ScopedTimeZone zone(testing::CentralEurope());
  testing::ScopedClock clock(testing::At(2004, 10, 31, 1, 30));
  const auto inputs = testing::ReadFuzzCorpus("expression");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, body] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  }
}

}  // namespace
}  // namespace kiv
