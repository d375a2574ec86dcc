#include "core/raise.hpp"
#include "elements/attribute_loader.hpp"
#include "elements/attribute_rows.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"

namespace kiv {

KivAttribute::KivAttribute()
    : parameters_(KivParameters::Create()),
      permissions_(KivPermissions::New()),
      properties_(KivProperties::New()) {}

std::shared_ptr<KivAttribute> KivAttribute::New() {
  return std::shared_ptr<KivAttribute>(new KivAttribute());
}

// Setting the text it already has does not mark the attribute edited.
void KivAttribute::Description(const std::string& text) {
  if (text == description_) return;
  description_ = text;
  edited_ = true;
}

void KivAttribute::SetIcon(std::int32_t value) {
  if (value == icon_) return;
  icon_ = value;
  edited_ = true;
}

bool KivAttribute::IsEdited() const {
  if (isNew_ || edited_) return true;
  if (parametersLoaded_ && parameters_->AnyEdited()) return true;
  return permissionsLoaded_ && (permissions_->AnyEdited() || permissions_->AnyAdded());
}

void KivAttribute::ClearChangeFlags(bool flag) {
  edited_ = false;
  if (parametersLoaded_) parameters_->SetAllEdited(flag);
  if (permissionsLoaded_) {
    permissions_->SetAllEdited(flag);
    permissions_->SetAllAdded(flag);
  }
}

void KivAttribute::SetConnection(const std::shared_ptr<KivConnection>& connection) {
  connection_ = connection;
  permissions_->SetConnection(connection);
}

void KivAttribute::SetParameters(std::shared_ptr<KivParameters> collection) {
  parameters_ = std::move(collection);
  parametersLoaded_ = true;
}

void KivAttribute::SetPermissions(std::shared_ptr<KivPermissions> collection) {
  permissions_ = std::move(collection);
  permissionsLoaded_ = true;
}

void KivAttribute::SetProperties(std::shared_ptr<KivProperties> collection) {
  properties_ = std::move(collection);
  propertiesLoaded_ = true;
}

bool KivAttribute::LoadParameters() {
  // A new attribute counts as loaded without an exchange, so the collection it already holds is
  // kept.
  if (isNew_) parametersLoaded_ = true;
  if (!parametersLoaded_) {
    // On success the loader has already replaced the collection through SetParameters. On false
    // the flag stays unset and the next call tries again.
    parametersLoaded_ = detail::AttributeLoader::LoadAttributeParameters(shared_from_this());
  }
  return parametersLoaded_;
}

bool KivAttribute::LoadProperties() {
  if (isNew_) propertiesLoaded_ = true;
  if (!propertiesLoaded_) {
    propertiesLoaded_ = detail::AttributeLoader::LoadElementProperties(
        detail::AttributeLoader::kAttributeProperties, shared_from_this());
  }
  return propertiesLoaded_;
}

bool KivAttribute::LoadPermissions() {
  if (isNew_) permissionsLoaded_ = true;
  const auto connection = GetConnection();
  if (permissionsLoaded_ || !connection) return true;
  RecordsetPtr table;
  try {
    auto id = id_;
    table = connection->RequireServerObject().Elements(connection->connectionString_,
                                                       kivTypeAttributePermission, id);
  } catch (...) {
    return false;
  }
  if (IsRecordsetOpen(table)) {
    detail::WalkRows(*table, [&] {
      permissions_->AddLoaded(detail::ZeroPrefixed(table->Value("ID")),
                              detail::ZeroPrefixed(table->Value("Flags")));
    });
    permissionsLoaded_ = true;
  }
  return true;
}

std::shared_ptr<KivParameters> KivAttribute::Parameters() {
  try {
    LoadParameters();
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!parametersLoaded_) {
      if (!GetConnection()) inner = detail::WithoutConnection();
      detail::Raise(detail::Compose(kivErrUnableToLoadParams, detail::kSourceAttribute,
                                    "Could not load attribute parameters", inner));
    }
  }
  return parameters_;
}

std::shared_ptr<KivProperties> KivAttribute::Properties() {
  try {
    LoadProperties();
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!propertiesLoaded_) {
      if (!GetConnection()) inner = detail::WithoutConnection();
      detail::Raise(detail::Compose(kivErrUnableToLoadProps, detail::kSourceAttribute,
                                    "Could not load attribute properties", inner));
    }
  }
  return properties_;
}

// Unlike Parameters and Properties, this swallows a failed load and returns the collection held so
// far.
std::shared_ptr<KivPermissions> KivAttribute::Permissions() {
  detail::Tolerant([&] { LoadPermissions(); });
  return permissions_;
}

bool KivAttribute::WriteData(const Variant& data) {
  const auto connection = GetConnection();
  if (!connection) return false;
  return connection->DataWrite(shared_from_this(), data);
}

}  // namespace kiv
