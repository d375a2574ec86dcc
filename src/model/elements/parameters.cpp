#include "kiv/parameters.hpp"

namespace kiv {

std::shared_ptr<KivParameter> KivParameter::Create() {
  return std::make_shared<KivParameter>(KivParameter::Token{});
}

void KivParameter::Value(const Variant& value) {
  if (!value.IsObject() && !value_.IsObject()) {
    const auto same = Equals(value_, value);
    if (!same || *same) return;
  }
  value_ = value;
  edited_ = true;
}

std::shared_ptr<KivParameters> KivParameters::Create() {
  return std::make_shared<KivParameters>(KivParameters::Token{});
}

std::shared_ptr<KivParameter> KivParameters::AddLoaded(std::string name, std::int32_t dataType,
                                                       std::int32_t index, std::string value) {
  try {
    auto parameter = KivParameter::Create();
    parameter->SetName(name);
    parameter->SetDataType(dataType);
    parameter->Index(index);
    parameter->Value(Variant(std::move(value)));
    if (!members_.Add(std::move(name), parameter)) return nullptr;
    return parameter;
  } catch (...) {
    return nullptr;
  }
}

bool KivParameters::AnyEdited() const {
  for (const auto& parameter : members_) {
    if (parameter->GetEdited()) return true;
  }
  return false;
}

void KivParameters::SetAllEdited(bool flag) {
  for (const auto& parameter : members_) parameter->SetEdited(flag);
}

}  // namespace kiv
