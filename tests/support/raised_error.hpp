// The error number an operation raises, for table-driven error tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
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

// The three values of the error a call raises; number 0 when it raises none.
struct Raised {
  std::int32_t number = 0;
  std::string source;
  std::string description;
  friend bool operator==(const Raised&, const Raised&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Raised& r) {
    return out << r.number << " / " << r.source << " / " << r.description;
  }
};

template <class Call>
Raised RaisedError(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

}  // namespace kiv::testing
