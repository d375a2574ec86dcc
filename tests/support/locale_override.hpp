// Sets the user's decimal separator for the life of a test scope.
#pragma once

#include <string>

#include "kiv/locale.hpp"

namespace kiv::testing {

class ScopedDecimalSeparator {
 public:
  explicit ScopedDecimalSeparator(std::string separator) {
    OverrideDecimalSeparator(std::move(separator));
  }
  ~ScopedDecimalSeparator() { OverrideDecimalSeparator(std::nullopt); }
  ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
  ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;
};

}  // namespace kiv::testing
