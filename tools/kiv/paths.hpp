// Elements named on the command line by their path (kiv/paths.hpp); a path
// that names nothing is a Failure of the tool.
#pragma once

#include <memory>
#include <string>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/paths.hpp"

namespace kiv::cli {

// Raises Failure naming the first name not found.
KivElement Resolve(KivConnection& connection, const std::string& path);
// Resolve, and raises Failure unless the path names an attribute.
std::shared_ptr<KivAttribute> ResolveAttribute(KivConnection& connection, const std::string& path);

}  // namespace kiv::cli
