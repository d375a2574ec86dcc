/*
 * Turns the name and value texts of a request into one RequestParameters. It begins with the
 * defaults and lets each recognised row that is not blank overwrite its field, so a repeated name
 * takes the later value, except that MAXROWS can only lower the limit. A value that cannot be read
 * leaves through Bad, which raises, so the caller gets a complete set or none.
 */
#include "request_parameters.hpp"

#include <charconv>

#include "kiv/variant.hpp"
#include "portal_errors.hpp"
#include "utc_time.hpp"

namespace kiv::portal {
namespace {

[[noreturn]] void Bad(const std::string& name, const char* expected) {
  RaisePortal(PortalError::kInvalidArgument,
              "The request parameter " + name + " must be " + expected);
}

// The whole trimmed text must be one number: from_chars stops at the first character that does not
// fit, so "60s" or "1.5" is refused, as is a number beyond 64 bits.
std::int64_t WholeNumber(const std::string& name, std::string_view text, std::int64_t min) {
  auto trimmed = Trim(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || value < min) {
    Bad(name, min > 0 ? "a whole number of at least 1" : "a whole number of at least 0");
  }
  return value;
}

}  // namespace

RequestParameters ReadRequestParameters(const ParameterRows& rows, std::size_t portalMaxRows) {
  RequestParameters parameters;
  parameters.maxRows = portalMaxRows;
  for (const auto& [rawName, value] : rows) {
    auto name = UCase(Trim(rawName));
    if (Trim(value).empty()) continue;
    if (name == "STARTDATETIME" || name == "ENDDATETIME") {
      auto seconds = ParseUtcText(value);
      if (!seconds) Bad(name, "a UTC date-time text yyyy-mm-dd hh:mm:ss");
      (name == "STARTDATETIME" ? parameters.start : parameters.end) = *seconds;
    } else if (name == "INTERVAL") {
      parameters.interval = WholeNumber(name, value, 0);
    } else if (name == "AGGREGATE") {
      static const std::pair<const char*, Aggregate> kNames[] = {
          {"AVG", Aggregate::Avg},  {"MIN", Aggregate::Min},     {"MAX", Aggregate::Max},
          {"SUM", Aggregate::Sum},  {"COUNT", Aggregate::Count}, {"FIRST", Aggregate::First},
          {"LAST", Aggregate::Last}};
      auto wanted = UCase(Trim(value));
      bool found = false;
      for (const auto& [text, aggregate] : kNames) {
        if (wanted == text) {
          parameters.aggregate = aggregate;
          found = true;
        }
      }
      if (!found) Bad(name, "one of AVG, MIN, MAX, SUM, COUNT, FIRST, LAST");
    } else if (name == "MAXROWS") {
      auto rowsWanted = static_cast<std::size_t>(WholeNumber(name, value, 1));
      // The portal's limit is a ceiling: with 1000, a wanted 200 gives 200 and a wanted 5000
      // leaves 1000.
      if (rowsWanted < parameters.maxRows) parameters.maxRows = rowsWanted;
    }
  }
  return parameters;
}

}  // namespace kiv::portal
