// The error number an operation raises, for table-driven error tests.
#pragma once

#include <cstdint>
#include <utility>

#include "kiv/error.hpp"

namespace kiv::testing {

// The Number() of the kiv::Error that call() raises; 0 when it raises none.
template <class Call>
std::int32_t RaisedNumber(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace kiv::testing
