// Replays the host_port fuzz corpus, so that every build runs the inputs that once
// found faults.
#include <gtest/gtest.h>

#include "support/fuzz/host_port_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(HostPortCorpus, EveryNameIsReadOrRefused) {
  testing::ReplayFuzzCorpus("host_port", fuzz::HostPortInput);
}

}  // namespace
}  // namespace kiv
