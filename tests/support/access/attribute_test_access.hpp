// What tests and benchmarks reach of KivAttribute and KivAttributes: the
// library's two accessors in one name, to build attributes as the loader
// leaves them and to read their flags, and the members only the family
// itself calls. A friend of KivAttribute that only tests reach.
#pragma once

#include <memory>
#include <string>

#include "kiv/attributes.hpp"
#include "model/elements/attribute_access.hpp"
#include "model/elements/attribute_load_access.hpp"

namespace kiv::detail {

class AttributeTestAccess : public AttributeAccess, public AttributeLoadAccess {
 public:
  static std::shared_ptr<KivAttribute> NewAttribute() { return KivAttribute::New(); }
  static const std::string& GetSource(const KivAttribute& a) { return a.GetSource(); }
  static const std::shared_ptr<KivParameters>& RawParameters(const KivAttribute& a) {
    return a.parameters_;
  }
};

}  // namespace kiv::detail
