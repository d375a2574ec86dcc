// What tests reach of the parameter and property classes beyond the
// library's accessors: a parameter's own edit flag. A friend of the four
// classes that only tests reach.
#pragma once

#include "kiv/parameters.hpp"
#include "model/elements/parameter_access.hpp"
#include "model/elements/request_parameter_access.hpp"

namespace kiv::detail {

class ParameterTestAccess : public ParameterAccess, public RequestParameterAccess {
 public:
  using ParameterAccess::SetDataType;

  static bool GetEdited(const KivParameter& p) { return p.GetEdited(); }
};

}  // namespace kiv::detail
