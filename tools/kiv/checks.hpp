// Checks of numeric options whose messages name the bound in plain digits.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>

namespace kiv::cli {

// A whole number of minimum or more ("must be 0 or more, not -1").
CLI::Validator AtLeast(std::int64_t minimum);
// A number from minimum to maximum ("must be 0.1 to 86400, not 0").
CLI::Validator Between(double minimum, double maximum);

}  // namespace kiv::cli
