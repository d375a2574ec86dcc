// Replays the connection_string fuzz corpus, so that every build runs the inputs that once
// found faults.
#include <gtest/gtest.h>

#include "support/fuzz/connection_string_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(ConnectionStringCorpus, BothSidesReadTheSameLogin) {
  testing::ReplayFuzzCorpus("connection_string", fuzz::ConnectionStringInput);
}

}  // namespace
}  // namespace kiv
