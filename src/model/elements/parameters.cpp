#include "kiv/parameters.hpp"

#include "model/elements/parameter_access.hpp"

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
    detail::ParameterAccess::SetName(*parameter, name);
    detail::ParameterAccess::SetDataType(*parameter, dataType);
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
    if (detail::ParameterAccess::GetEdited(*parameter)) return true;
  }
  return false;
}

void KivParameters::SetAllEdited(bool flag) {
  for (const auto& parameter : members_) detail::ParameterAccess::SetEdited(*parameter, flag);
}

}  // namespace kiv
