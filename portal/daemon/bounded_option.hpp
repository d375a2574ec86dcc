// Whole-number options of the daemon's commands that take a value within
// bounds, their default shown in --help.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace kiv::portal::daemon {

// option, refusing values outside [low, high]; unit (when given) names the
// value in --help ("MS", "SECONDS", ...).
template <class T>
CLI::Option* Bounded(CLI::Option* option, T low, T high, const std::string& unit = {}) {
  option->check(CLI::Range(low, high).description(""));
  if (!unit.empty()) option->type_name(unit);
  return option->capture_default_str();
}

}  // namespace kiv::portal::daemon
