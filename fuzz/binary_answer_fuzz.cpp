// libFuzzer target: untrusted answers with binary columns through the
// client's reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz/binary_answer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kiv::fuzz::DecodeBinaryAnswerInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
