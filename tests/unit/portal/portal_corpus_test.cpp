// Replays the fuzz corpora of the portal's readers and of the RPC handler,
// so that every build runs the inputs that once found faults.
#include <gtest/gtest.h>

#include "support/fuzz/request_parameters_input.hpp"
#include "support/fuzz/rpc_handler_input.hpp"
#include "support/fuzz/stored_values_input.hpp"
#include "support/fuzz/text_lists_input.hpp"
#include "support/fuzz_corpus.hpp"

namespace kiv {
namespace {

TEST(PortalCorpus, RequestParametersAreReadOrRefused) {
  testing::ReplayFuzzCorpus("request_parameters", fuzz::RequestParametersInput);
}

TEST(PortalCorpus, TextListsAreReadOrRefused) {
  testing::ReplayFuzzCorpus("text_lists", fuzz::TextListsInput);
}

TEST(PortalCorpus, StoredValuesReadBack) {
  testing::ReplayFuzzCorpus("stored_values", fuzz::StoredValuesInput);
}

TEST(PortalCorpus, EveryBodyGetsAnAnswer) {
  testing::ReplayFuzzCorpus("rpc_handler", fuzz::RpcHandlerInput);
}

}  // namespace
}  // namespace kiv
