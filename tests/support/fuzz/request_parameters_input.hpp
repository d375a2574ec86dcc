// Untrusted request parameters (one "name=value" row per input line) through
// the portal's reader. Either it refuses them with kiv::Error, or every value
// it keeps is in range: an interval of at least 0, at least 1 and at most the
// portal's limit of rows.
#pragma once

#include <cstddef>
#include <string_view>

#include "kiv/error.hpp"
#include "request_parameters.hpp"
#include "support/fuzz/fuzz_check.hpp"

namespace kiv::fuzz {

inline void RequestParametersInput(std::string_view text) {
  portal::ParameterRows rows;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    const auto equals = line.find('=');
    rows.emplace_back(line.substr(0, equals), equals == std::string_view::npos
                                                  ? std::string_view()
                                                  : line.substr(equals + 1));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  constexpr std::size_t kPortalMaxRows = 1000;
  try {
    const auto read = portal::ReadRequestParameters(rows, kPortalMaxRows);
    Check(read.interval >= 0, "interval");
    Check(read.maxRows >= 1 && read.maxRows <= kPortalMaxRows, "most rows");
  } catch (const Error&) {
  }
}

}  // namespace kiv::fuzz
