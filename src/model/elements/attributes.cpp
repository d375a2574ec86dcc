#include "kiv/attributes.hpp"

#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/parameter_access.hpp"

namespace kiv {

std::shared_ptr<KivAttributes> KivAttributes::New() {
  return std::make_shared<KivAttributes>(KivAttributes::Token{});
}

std::shared_ptr<KivAttribute> KivAttributes::Item(const Variant& key) const {
  return ItemByID(CLng(key));
}

std::shared_ptr<KivAttribute> KivAttributes::ItemByIndex(std::int32_t index) const {
  if (index < 1 || index > Count()) return nullptr;
  return members_[static_cast<std::size_t>(index - 1)];
}

std::shared_ptr<KivAttribute> KivAttributes::ItemByID(std::int32_t id) const {
  for (const auto& attribute : members_) {
    if (attribute->ID() == id) return attribute;
  }
  return nullptr;
}

std::shared_ptr<KivAttribute> KivAttributes::CreateNew(
    const std::shared_ptr<KivAttribute>& baseAttribute, const std::shared_ptr<KivItem>& parentItem,
    const std::string& name, const std::string& description) {
  if (!parentItem || !baseAttribute) return nullptr;
  if (parentItem->ReadOnly()) {
    detail::Raise(
        {kivErrElementReadOnly, std::string(detail::kSourceAttribute), "Element is read-only"});
  }
  // Copying the base's fields and parameters succeeds as a whole or gives no
  // attribute; the permissions and properties after it are copied one by one,
  // a failing copy leaving the rest.
  auto created = KivAttribute::New();
  try {
    created->SetIsNew(true);
    created->SetConnection(baseAttribute->GetConnection());
    // The base's ID until the first save writes back the new one.
    created->SetID(baseAttribute->ID());
    created->BaseAttributeID(baseAttribute->ID());
    created->Name(name.empty() ? baseAttribute->Name() : name);
    created->Description(description.empty() ? baseAttribute->Description() : description);
    created->SetDataFormat(baseAttribute->DataFormat());
    created->SetDataType(baseAttribute->DataType());
    created->SetIcon(baseAttribute->Icon());
    // The item's own path, without its name (the loaders add the name).
    created->SetPath(parentItem->Path());
    created->SetSource(baseAttribute->GetSource());
    created->SetAccessType(baseAttribute->AccessType() | kivAccessModify | kivAccessAdmin);
    created->SetParentItem(parentItem);
    for (const auto& parameter : *baseAttribute->Parameters()) {
      detail::ParameterAccess::AddLoaded(*created->parameters_, parameter->Name(),
                                         parameter->DataType(), parameter->Index(),
                                         CStr(parameter->Value()));
    }
  } catch (...) {
    return nullptr;
  }
  auto& permissions = *created->permissions_;
  detail::Tolerant([&] {
    for (const auto& permission : *baseAttribute->Permissions()) {
      detail::Tolerant(
          [&] { permissions.Add(permission->Login()->Name(), permission->Privilege()); });
    }
  });
  // The creating user keeps at least view rights on what they created.
  detail::Tolerant([&] {
    const auto connection = created->GetConnection();
    if (!connection) return;
    const auto& userId = connection->UserID();
    if (auto own = permissions.Item(userId)) {
      own->Privilege(own->Privilege() | kivAccessView);
    } else {
      permissions.Add(userId, kivAccessView);
    }
  });
  detail::Tolerant([&] {
    for (const auto& property : *baseAttribute->Properties()) {
      detail::ParameterAccess::AddLoaded(*created->properties_, property->Name(),
                                         property->Value());
    }
  });
  members_.push_back(created);
  return created;
}

bool KivAttributes::Delete(std::int32_t id) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if ((*it)->ID() != id) continue;
    // An attribute the server never saw has nothing to delete there.
    const bool wasNew = (*it)->IsNew();
    members_.erase(it);
    if (!wasNew) pendingDeletions_.push_back(id);
    return true;
  }
  return false;
}

std::shared_ptr<KivAttribute> KivAttributes::AddWithID(std::int32_t id) {
  try {
    auto attribute = KivAttribute::New();
    attribute->SetID(id);
    members_.push_back(attribute);
    return attribute;
  } catch (...) {
    return nullptr;
  }
}

void KivAttributes::Clear() {
  members_.clear();
  pendingDeletions_ = {};
}

bool KivAttributes::HasChanges() const {
  if (!pendingDeletions_.empty()) return true;
  for (const auto& attribute : members_) {
    if (attribute->IsEdited()) return true;
  }
  return false;
}

}  // namespace kiv
