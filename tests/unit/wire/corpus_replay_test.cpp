// Replays the wire fuzz corpus through the decoder, so that every build runs
// the inputs that once found faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fuzz/binary_answer_input.hpp"
#include "support/fuzz/wire_decode_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(WireCorpus, EveryInputDecodesOrIsRefused) {
  const auto inputs = testing::ReadFuzzCorpus("wire_decode");
  // An empty corpus would let the loop below pass without decoding anything, so it ends the test
  // here.
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, body] : inputs) {
    SCOPED_TRACE(name);
    // A refusal has to be dealt with inside the call: an exception that gets out, even for
    // malformed input, fails the test for the input named in the trace.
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
    // Other inputs may be malformed, so only these two names are held to a successful read.
    if (name != "series_and_request.bin" && name != "int16_and_single.bin") continue;
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(fuzz::ReadBinaryAnswer(body, 3));
    ++decoded;
  }
  // The filter skips by name, so a seed renamed or dropped from the corpus would go unnoticed
  // without this count.
  EXPECT_EQ(decoded, 2u);
}

TEST(BinaryAnswerCorpus, TheStreamedSeedDecodesToItsTables) {
  const auto inputs = testing::ReadFuzzCorpus("binary_answer");
  auto seed = std::find_if(inputs.begin(), inputs.end(),
                           [](const auto& input) { return input.first == "streamed_tables.bin"; });
  // Stops before the end iterator is dereferenced when the corpus lacks the seed.
  ASSERT_NE(seed, inputs.end());
  auto response = fuzz::ReadBinaryAnswer(seed->second, 5);
  const auto& tables = *response.value.Get<VariantArray>();
  // Fatal, since the lines below index up to tables[2].
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].As<Recordset>()->StoredRowCount(), 20u);
  EXPECT_EQ(tables[1].As<Recordset>()->StoredRowCount(), 3u);
  EXPECT_EQ(tables[2].As<Recordset>()->StoredRowCount(), 2u);
}

}  // namespace
}  // namespace kiv
