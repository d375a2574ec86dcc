// What the fuzz inputs share: a fault is thrown as FuzzFault, which a fuzz
// target does not catch (libFuzzer reports it as a crash) and a corpus
// replay test reports as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kiv::fuzz {

class FuzzFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void Check(bool holds, const char* what) {
  if (!holds) throw FuzzFault(what);
}

inline std::string_view InputText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kiv::fuzz
