#include "kiv/parameters.hpp"

namespace kiv {

std::shared_ptr<KivProperties> KivProperties::New() {
  return std::shared_ptr<KivProperties>(new KivProperties());
}

std::shared_ptr<KivProperty> KivProperties::AddLoaded(std::string name, const Variant& value) {
  try {
    auto property = std::shared_ptr<KivProperty>(new KivProperty());
    property->SetName(name);
    property->Value(value);
    if (!members_.Add(std::move(name), property)) return nullptr;
    return property;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kiv
