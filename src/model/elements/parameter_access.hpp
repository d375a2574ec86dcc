// What the item and attribute code reaches of KivParameter(s) and
// KivProperties: making and filling parameter and property sets from the
// server's rows, a parameter's data type, and the sets' edit flags a save
// reads and clears. Each collection reaches its members as their friend;
// the request collections have their own (request_parameter_access.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/parameters.hpp"

namespace kiv::detail {

class ParameterAccess {
 public:
  // --- KivParameter, KivParameters ------------------------------------------
  static void SetDataType(KivParameter& p, std::int32_t value) { p.SetDataType(value); }
  static std::shared_ptr<KivParameter> AddLoaded(KivParameters& parameters, std::string name,
                                                 std::int32_t dataType, std::int32_t index,
                                                 std::string value) {
    return parameters.AddLoaded(std::move(name), dataType, index, std::move(value));
  }
  static bool AnyEdited(const KivParameters& parameters) { return parameters.AnyEdited(); }
  static void SetAllEdited(KivParameters& parameters, bool flag) { parameters.SetAllEdited(flag); }

  // --- KivProperties --------------------------------------------------------
  static std::shared_ptr<KivProperties> NewProperties() { return KivProperties::New(); }
  static std::shared_ptr<KivProperty> AddLoaded(KivProperties& properties, std::string name,
                                                const Variant& value) {
    return properties.AddLoaded(std::move(name), value);
  }
  static void Clear(KivProperties& properties) { properties.Clear(); }
};

}  // namespace kiv::detail
