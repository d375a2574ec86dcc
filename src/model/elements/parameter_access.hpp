// What the rest of the model reaches of KivParameter(s) and
// KivProperty/KivProperties: the attribute and item code makes and fills
// parameter and property sets and reads their edit flags; the request
// collections make parameters with a name, type and raw value. Each
// collection reaches its members as their friend.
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
  static void SetName(KivParameter& p, std::string text) { p.SetName(std::move(text)); }
  static void SetDataType(KivParameter& p, std::int32_t value) { p.SetDataType(value); }
  static void SetEdited(KivParameter& p, bool flag) { p.SetEdited(flag); }
  // Stores the value as it is: no comparison, no edit mark.
  static void SetRawValue(KivParameter& p, Variant value) { p.value_ = std::move(value); }
  static std::shared_ptr<KivParameter> AddLoaded(KivParameters& parameters, std::string name,
                                                 std::int32_t dataType, std::int32_t index,
                                                 std::string value) {
    return parameters.AddLoaded(std::move(name), dataType, index, std::move(value));
  }
  static bool AnyEdited(const KivParameters& parameters) { return parameters.AnyEdited(); }
  static void SetAllEdited(KivParameters& parameters, bool flag) { parameters.SetAllEdited(flag); }

  // --- KivProperty, KivProperties -------------------------------------------
  static std::shared_ptr<KivProperties> NewProperties() { return KivProperties::New(); }
  static std::shared_ptr<KivProperty> AddLoaded(KivProperties& properties, std::string name,
                                                const Variant& value) {
    return properties.AddLoaded(std::move(name), value);
  }
  static void Clear(KivProperties& properties) { properties.Clear(); }
};

}  // namespace kiv::detail
