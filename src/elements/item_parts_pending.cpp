// Temporary stand-ins for the item members that reach into the attributes,
// properties and permissions collections, and for the builders that fill
// them from GetItem result sets. They load nothing and report no change; the
// real definitions replace this file.
#include "elements/attribute_loader.hpp"
#include "kiv/items.hpp"

namespace kiv {

std::shared_ptr<KivAttributes> KivItem::Attributes() {
  return attributes_;
}
void KivItem::Attributes(std::shared_ptr<KivAttributes> value) {
  if (Writable()) attributes_ = std::move(value);
}
std::shared_ptr<KivProperties> KivItem::Properties() {
  return properties_;
}
std::shared_ptr<KivPermissions> KivItem::Permissions() {
  return permissions_;
}
void KivItem::Permissions(std::shared_ptr<KivPermissions> value) {
  if (Writable()) permissions_ = std::move(value);
}
bool KivItem::IsEdited() {
  return isNew_;
}
bool KivItem::Save(bool&) {
  return false;
}
bool KivItem::Save() {
  return false;
}
bool KivItem::LoadAttributes() {
  return attributesLoaded_;
}
bool KivItem::FetchAttributes() {
  return false;
}
bool KivItem::LoadProperties() {
  return propertiesLoaded_;
}
bool KivItem::LoadPermissions() {
  return false;
}
void KivItem::SetProperties(std::shared_ptr<KivProperties> value) {
  properties_ = std::move(value);
  propertiesLoaded_ = true;
}
bool KivItem::SaveNew() {
  return false;
}
bool KivItem::SaveUpdate() {
  return false;
}
bool KivItem::SaveAttributes() {
  return false;
}
bool KivItem::SavePermissions() {
  return false;
}
void KivItem::InitParts() {}
void KivItem::HandConnectionToParts() {}

namespace detail {

bool AttributeLoader::BuildItemAttributes(const std::shared_ptr<KivItem>&, const RecordsetPtr&,
                                          const RecordsetPtr&, const RecordsetPtr&,
                                          const RecordsetPtr&) {
  return false;
}

void AttributeLoader::LoadItemPropertiesFromSet(const RecordsetPtr&,
                                                const std::shared_ptr<KivItem>&) {}

void PermissionLoader::LoadItemPermissionsFromSet(const RecordsetPtr&,
                                                  const std::shared_ptr<KivItem>&) {}

}  // namespace detail
}  // namespace kiv
