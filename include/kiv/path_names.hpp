// Paths of names from the top level of the item tree, separated by "/":
// "Demo Plant/North Area/Pump P-101/Flow". Splitting one needs no connection,
// so it lives with the core types; finding the element a path names is in
// kiv/paths.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kiv/export.hpp"

namespace kiv {

// The names of a path; empty names (a leading, trailing or doubled "/") are
// dropped.
KIV_API std::vector<std::string> SplitPath(std::string_view path);

}  // namespace kiv
