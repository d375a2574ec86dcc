// Replays the wire fuzz corpus through the decoder, so that every build runs
// the inputs that once found faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../../fuzz/wire_decode_input.hpp"

namespace kiv {
namespace {

TEST(WireCorpus, EveryInputDecodesOrIsRefused) {
  auto corpus = std::filesystem::path(__FILE__).parent_path() / "../../../fuzz/corpus/wire";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(fuzz::DecodeWireInput(body));
    EXPECT_TRUE(fuzz::ReaderAgreesWithReference(body));
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kiv
