/*
 * Turns a path into an element or attribute of the connection, and a path that does not match
 * fully into a Failure saying where it stopped.
 */
#include "paths.hpp"

#include <fmt/format.h>

#include <vector>

#include "cli.hpp"

namespace kiv::cli {

KivElement Resolve(KivConnection& connection, const std::string& path) {
  auto match = MatchPath(connection, path);
  const auto& names = match.names;
  if (names.empty()) throw Failure("an empty path names nothing", kExitUsage);
  if (match.Complete()) return match.element;
  // The count of matched names is also the index of the first one missing. For A/B/C with one
  // match the text is "no item 'B' in A"; with two it is "no item or attribute 'C' in A/B".
  const auto missing = match.matched;
  const bool last = missing + 1 == names.size();
  const std::vector<std::string> walked(names.begin(), names.begin() + missing);
  throw Failure(fmt::format(
      "no item{} '{}' {}", last && missing > 0 ? " or attribute" : "", names[missing],
      walked.empty() ? "at the top level" : fmt::format("in {}", fmt::join(walked, "/"))));
}

std::shared_ptr<KivAttribute> ResolveAttribute(KivConnection& connection, const std::string& path) {
  auto element = Resolve(connection, path);
  if (!element.attribute) throw Failure(fmt::format("'{}' is an item, not an attribute", path));
  return element.attribute;
}

}  // namespace kiv::cli
