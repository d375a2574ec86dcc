// libFuzzer target: untrusted bodies through the wire decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz/wire_decode_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  kiv::fuzz::DecodeWireInput(body);
  if (!kiv::fuzz::ReaderAgreesWithReference(body)) __builtin_trap();
  return 0;
}
