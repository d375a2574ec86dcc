// Elements named on the command line: a path of names from the top level,
// separated by "/" ("Demo Plant/North Area/Pump P-101/Flow"). Names compare
// without regard to letter case. The last name is an item when one of that
// name is there, else an attribute of the item before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"

namespace kiv::cli {

struct Element {
  KivItemPtr item;                          // the item, or the attribute's item
  std::shared_ptr<KivAttribute> attribute;  // set when the path names an attribute
};

// The names of a path; empty names (a leading, trailing or doubled "/") are
// dropped.
std::vector<std::string> SplitPath(const std::string& path);
// The item's path of names from the top level, "/" between them.
std::string PathOf(KivItem& item);
// The attribute's item path, "/", its name.
std::string PathOf(KivAttribute& attribute);

// Raises Failure naming the first name not found.
Element Resolve(KivConnection& connection, const std::string& path);
// Resolve, and raises Failure unless the path names an attribute.
std::shared_ptr<KivAttribute> ResolveAttribute(KivConnection& connection, const std::string& path);

}  // namespace kiv::cli
