// libFuzzer target: see tests/support/fuzz/date_text_input.hpp. A fault is a
// FuzzFault or any other exception escaping, a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>

#include "support/fuzz/date_text_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kiv::fuzz::DateTextInput(kiv::fuzz::InputText(data, size));
  return 0;
}
