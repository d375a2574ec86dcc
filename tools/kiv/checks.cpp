/*
 * Builds CLI11 validators that parse an option's text, compare it with a bound and return an error
 * message, or an empty string to accept it. The bounds are captured by value, so a validator can
 * outlive the call that made it.
 */
#include "checks.hpp"

#include <fmt/core.h>

#include <charconv>
#include <string>

namespace kiv::cli {

CLI::Validator AtLeast(std::int64_t minimum) {
  return CLI::Validator(
      [minimum](std::string& text) -> std::string {
        std::int64_t value = 0;
        const auto* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        // from_chars stops at the first character it cannot use, so "12x" is caught by next; a
        // number too large for 64 bits is caught by error.
        if (error != std::errc() || next != end) return "not a whole number: " + text;
        if (value < minimum) return fmt::format("must be {} or more, not {}", minimum, text);
        return {};
      },
      fmt::format("INT>={}", minimum));
}

CLI::Validator Between(double minimum, double maximum) {
  return CLI::Validator(
      [minimum, maximum](std::string& text) -> std::string {
        double value = 0;
        const auto* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || next != end) return "not a number: " + text;
        // The negated form also refuses "nan", which from_chars accepts but for which both
        // comparisons are false.
        if (!(value >= minimum && value <= maximum)) {
          return fmt::format("must be {} to {}, not {}", minimum, maximum, text);
        }
        return {};
      },
      fmt::format("NUMBER:{}..{}", minimum, maximum));
}

}  // namespace kiv::cli
