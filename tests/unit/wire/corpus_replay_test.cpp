// Replays the wire fuzz corpus through the decoder, so that every build runs
// the inputs that once found faults.
#include <gtest/gtest.h>

#include <string>

#include "support/fuzz/wire_decode_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(WireCorpus, EveryInputDecodesOrIsRefused) {
  const auto inputs = testing::ReadFuzzCorpus("wire_decode");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, body] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(fuzz::DecodeWireInput(body));
    EXPECT_TRUE(fuzz::ReaderAgreesWithReference(body));
  }
}

}  // namespace
}  // namespace kiv
