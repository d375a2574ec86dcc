// What tests and benchmarks reach of KivAttribute and KivAttributes: the
// library's two accessors in one name, to build attributes as the loader
// leaves them and to read their flags. A friend of neither: it only adds
// the two up.
#pragma once

#include "model/elements/attribute_access.hpp"
#include "model/elements/attribute_build_access.hpp"

namespace kiv::detail {

class AttributeTestAccess : public AttributeAccess, public AttributeBuildAccess {};

}  // namespace kiv::detail
