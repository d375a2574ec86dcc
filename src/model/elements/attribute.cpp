#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "model/elements/attribute_loader.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/parameter_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv {

// A new attribute has empty parts from the start; the loaders replace them
// with the server's.
KivAttribute::KivAttribute(Token)
    : parameters_(KivParameters::Create()),
      permissions_(detail::PermissionAccess::NewPermissions()),
      properties_(detail::ParameterAccess::NewProperties()) {}

std::shared_ptr<KivAttribute> KivAttribute::New() {
  return std::make_shared<KivAttribute>(KivAttribute::Token{});
}

// Only a real change marks the attribute edited.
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

// A part never loaded cannot have changed, so only loaded parts count.
bool KivAttribute::IsEdited() const {
  if (isNew_ || edited_) return true;
  if (parametersLoaded_ && detail::ParameterAccess::AnyEdited(*parameters_)) return true;
  return permissionsLoaded_ && (detail::PermissionAccess::AnyEdited(*permissions_) ||
                                detail::PermissionAccess::AnyAdded(*permissions_));
}

void KivAttribute::ClearChangeFlags(bool flag) {
  edited_ = false;
  if (parametersLoaded_) detail::ParameterAccess::SetAllEdited(*parameters_, flag);
  if (permissionsLoaded_) {
    detail::PermissionAccess::SetAllEdited(*permissions_, flag);
    detail::PermissionAccess::SetAllAdded(*permissions_, flag);
  }
}

// The permissions find logins by name through the connection.
void KivAttribute::SetConnection(const std::shared_ptr<KivConnection>& connection) {
  connection_ = connection;
  detail::PermissionAccess::SetConnection(*permissions_, connection);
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

// A new attribute has nothing on the server: its parts count as loaded. A
// failed load leaves the part unloaded, so the next read asks again.
bool KivAttribute::LoadParameters() {
  if (isNew_) parametersLoaded_ = true;
  if (!parametersLoaded_) {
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
  // Without a connection there is nothing to load, and that is not a failure.
  if (permissionsLoaded_ || !connection) return true;
  RecordsetPtr table;
  if (!detail::AttributeLoader::TryElements(*connection, kivTypeAttributePermission, id_, table)) {
    return false;
  }
  if (IsRecordsetOpen(table)) {
    detail::WalkRows(*table, [&] {
      detail::PermissionAccess::AddLoaded(*permissions_, detail::ZeroPrefixed(table->Value("ID")),
                                          detail::ZeroPrefixed(table->Value("Flags")));
    });
    permissionsLoaded_ = true;
  }
  return true;
}

namespace {

// Runs a part's load; a failure while the part is still not loaded raises
// number with message, composed from the inner error ("No connection" when
// the attribute has none).
template <class Load>
void LoadOrRaise(Load&& load, const bool& loaded, bool hasConnection, std::int32_t number,
                 std::string_view message) {
  try {
    load();
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (loaded) return;
    if (!hasConnection) inner = detail::WithoutConnection();
    detail::Raise(detail::Compose(number, detail::kSourceAttribute, message, inner));
  }
}

}  // namespace

std::shared_ptr<KivParameters> KivAttribute::Parameters() {
  LoadOrRaise([&] { LoadParameters(); }, parametersLoaded_, GetConnection() != nullptr,
              kivErrUnableToLoadParams, "Could not load attribute parameters");
  return parameters_;
}

std::shared_ptr<KivProperties> KivAttribute::Properties() {
  LoadOrRaise([&] { LoadProperties(); }, propertiesLoaded_, GetConnection() != nullptr,
              kivErrUnableToLoadProps, "Could not load attribute properties");
  return properties_;
}

std::shared_ptr<KivPermissions> KivAttribute::Permissions() {
  // Unlike the other parts, a failed permissions load is never reported: the
  // collection is returned as it is and the next read asks again.
  detail::Tolerant([&] { LoadPermissions(); });
  return permissions_;
}

RecordsetPtr KivAttribute::RequestData(
    const std::shared_ptr<KivDataParameters>& oRequestParameters) {
  const auto connection = GetConnection();
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  const auto requests = KivDataRequests::Create();
  const auto request = requests->Add(shared_from_this(), oRequestParameters);
  if (!connection->DataRequest(requests) || !request) return nullptr;
  return request->Data() ? request->Data() : requests->Data();
}

bool KivAttribute::WriteData(const Variant& data) {
  const auto connection = GetConnection();
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  return connection->DataWrite(shared_from_this(), data);
}

}  // namespace kiv
