// Replays the date_text fuzz corpus, so that every build runs the inputs that once
// found faults.
#include <gtest/gtest.h>

#include "support/fuzz/date_text_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(DateTextCorpus, EveryTextIsReadOrRefused) {
  testing::ReplayFuzzCorpus("date_text", fuzz::DateTextInput);
}

}  // namespace
}  // namespace kiv
