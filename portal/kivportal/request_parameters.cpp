/*
 * Turns the name and value rows of one request into a RequestParameters, starting from its
 * defaults and the caller's row limit. One pass matches each trimmed, upper-cased name and hands
 * the value to the parser for its kind. A value that does not parse ends the whole read through
 * Bad, which raises and never returns.
 */
#include "request_parameters.hpp"

#include <charconv>

#include "kiv/variant.hpp"
#include "portal_errors.hpp"
#include "utc_time.hpp"
#include "wire/request_parameters.hpp"

namespace kiv::portal {
namespace {

[[noreturn]] void Bad(const std::string& name, const std::string& expected) {
  RaisePortal(PortalError::kInvalidArgument,
              "The request parameter " + name + " must be " + expected);
}

std::int64_t WholeNumber(const std::string& name, std::string_view text, std::int64_t min) {
  auto trimmed = Trim(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The end check refuses trailing text: 12.5 stops at the point and fails. A number too large for
  // 64 bits sets error.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || value < min) {
    Bad(name, min > 0 ? "a whole number of at least 1" : "a whole number of at least 0");
  }
  return value;
}

// wire::kAggregates in the order of Aggregate.
static_assert(wire::kAggregates.size() == static_cast<std::size_t>(Aggregate::Last) + 1);

Aggregate AggregateOf(const std::string& name, std::string_view value) {
  auto wanted = UCase(Trim(value));
  for (std::size_t i = 0; i < wire::kAggregates.size(); ++i) {
    // The position becomes the enum value, so both lists must keep one order; the assertion
    // compares only their sizes.
    if (wanted == wire::kAggregates[i]) return static_cast<Aggregate>(i);
  }
  std::string names;
  for (auto aggregate : wire::kAggregates)
    names += (names.empty() ? "" : ", ") + std::string(aggregate);
  Bad(name, "one of " + names);
}

}  // namespace

RequestParameters ReadRequestParameters(const ParameterRows& rows, std::size_t portalMaxRows) {
  RequestParameters parameters;
  parameters.maxRows = portalMaxRows;
  for (const auto& [rawName, value] : rows) {
    auto name = UCase(Trim(rawName));
    if (Trim(value).empty()) continue;
    if (name == wire::kStartDateTime || name == wire::kEndDateTime) {
      auto seconds = ParseUtcText(value);
      if (!seconds) Bad(name, "a UTC date-time text " + std::string(wire::kUtcTextForm));
      (name == wire::kStartDateTime ? parameters.start : parameters.end) = *seconds;
    } else if (name == wire::kInterval) {
      parameters.interval = WholeNumber(name, value, 0);
    } else if (name == wire::kAggregate) {
      parameters.aggregate = AggregateOf(name, value);
    } else if (name == wire::kMaxRows) {
      auto rowsWanted = static_cast<std::size_t>(WholeNumber(name, value, 1));
      // A request can only lower the limit: from 500, a row of 2000 leaves 500 and one of 100
      // gives 100. Of repeated rows the smallest counts; for the other parameters the last does.
      if (rowsWanted < parameters.maxRows) parameters.maxRows = rowsWanted;
    }
  }
  return parameters;
}

}  // namespace kiv::portal
