// libFuzzer target: untrusted bodies through the wire decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wire_decode_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kiv::fuzz::DecodeWireInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
