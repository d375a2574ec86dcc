#include "kiv/parameters.hpp"

namespace kiv {

std::shared_ptr<KivProperties> KivProperties::New() {
  return std::make_shared<KivProperties>(KivProperties::Token{});
}

std::shared_ptr<KivProperty> KivProperties::AddLoaded(std::string name, const Variant& value) {
  try {
    auto property = std::make_shared<KivProperty>(KivProperty::Token{});
    property->SetName(name);
    property->Value(value);
    if (!members_.Add(std::move(name), property)) return nullptr;
    return property;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kiv
