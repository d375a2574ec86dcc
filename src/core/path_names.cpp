// Splitting a path into its names lives with the core types, so that the
// reference portal reads paths as the library does (kiv-portal import).
#include "kiv/path_names.hpp"

namespace kiv {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  std::string_view::size_type from = 0;
  while (from <= path.size()) {
    auto slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > from) names.emplace_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return names;
}

}  // namespace kiv
