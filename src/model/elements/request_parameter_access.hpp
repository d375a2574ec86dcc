// What a data request's collections set on the parameters they make: the
// name, the data type and the value as given, marked edited so the request
// sends it. A friend of KivParameter; only request_collections.cpp includes
// it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "kiv/parameters.hpp"

namespace kiv::detail {

class RequestParameterAccess {
 public:
  static void SetName(KivParameter& p, std::string text) { p.SetName(std::move(text)); }
  static void SetDataType(KivParameter& p, std::int32_t value) { p.SetDataType(value); }
  static void SetEdited(KivParameter& p, bool flag) { p.SetEdited(flag); }
  // Stores the value as it is: no comparison, no edit mark.
  static void SetRawValue(KivParameter& p, Variant value) { p.value_ = std::move(value); }
};

}  // namespace kiv::detail
