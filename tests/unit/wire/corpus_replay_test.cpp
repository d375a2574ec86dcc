// Replays the wire fuzz corpus through the decoder, so that every build runs
// the inputs that once found faults.
#include <gtest/gtest.h>

#include <string>

#include "support/fuzz/binary_answer_input.hpp"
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

TEST(BinaryAnswerCorpus, EveryInputDecodesOrIsRefused) {
  const auto inputs = testing::ReadFuzzCorpus("binary_answer");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, body] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(fuzz::DecodeBinaryAnswerInput(body));
  }
  // The well-formed seeds decode, so the fuzzer starts from answers that go deep.
  std::size_t decoded = 0;
  for (const auto& [name, body] : inputs) {
    if (name != "series_and_request.bin" && name != "int16_and_single.bin") continue;
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(fuzz::ReadBinaryAnswer(body, 3));
    ++decoded;
  }
  EXPECT_EQ(decoded, 2u);
}

}  // namespace
}  // namespace kiv
