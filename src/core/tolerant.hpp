// Steps that may fail without stopping the operation around them.
#pragma once

namespace kiv::detail {

// Runs statement; any failure skips it.
template <class Statement>
void Tolerant(Statement&& statement) {
  try {
    statement();
  } catch (...) {
  }
}

}  // namespace kiv::detail
