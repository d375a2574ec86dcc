// The members of KivItem that reach into its attributes, properties and
// permissions: creation, lazy loading and change tracking.
#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/elements/attribute_access.hpp"
#include "model/elements/attribute_loader.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/item_loader.hpp"
#include "model/elements/parameter_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv {

void KivItem::InitParts() {
  attributes_ = detail::AttributeAccess::NewAttributes();
  properties_ = detail::ParameterAccess::NewProperties();
  permissions_ = detail::PermissionAccess::NewPermissions();
}

void KivItem::HandConnectionToParts() {
  detail::Tolerant([&] {
    if (const auto connection = GetConnection())
      detail::PermissionAccess::SetConnection(*permissions_, connection);
  });
}

namespace {

// Raises a load failure of an item part: composed from the inner error, or
// the message with " - No connection" when the item has none.
[[noreturn]] void RaisePartLoadFailure(std::int32_t number, std::string_view message,
                                       bool hasConnection) {
  auto inner = detail::CaptureInnerError();
  if (!hasConnection) {
    detail::Raise(
        detail::ComposeAppended(number, detail::kSourceItem, message, " - No connection"));
  }
  detail::Raise(detail::Compose(number, detail::kSourceItem, message, inner));
}

}  // namespace

std::shared_ptr<KivAttributes> KivItem::Attributes() {
  if (!loading_) {
    try {
      LoadAttributes();
    } catch (...) {
      RaisePartLoadFailure(kivErrUnableToLoadAttribs, "Could not load item attributes",
                           GetConnection() != nullptr);
    }
  }
  return attributes_;
}

// An empty pointer is ignored: the item always has its collections.
void KivItem::Attributes(std::shared_ptr<KivAttributes> value) {
  if (Writable() && value) attributes_ = std::move(value);
}

std::shared_ptr<KivProperties> KivItem::Properties() {
  if (!loading_) {
    try {
      LoadProperties();
    } catch (...) {
      RaisePartLoadFailure(kivErrUnableToLoadProps, "Could not load item properties",
                           GetConnection() != nullptr);
    }
  }
  return properties_;
}

std::shared_ptr<KivPermissions> KivItem::Permissions() {
  if (!loading_ && !permissionsLoaded_) {
    try {
      permissionsLoaded_ = LoadPermissions();
    } catch (...) {
      auto inner = detail::CaptureInnerError();
      if (!permissionsLoaded_ && GetConnection()) {
        detail::Raise(detail::Compose(kivErrUnableToLoadPerms, detail::kSourceItem,
                                      "Could not load item permissions", inner));
      }
    }
  }
  return permissions_;
}

void KivItem::Permissions(std::shared_ptr<KivPermissions> value) {
  if (Writable() && value) permissions_ = std::move(value);
}

void KivItem::SetProperties(std::shared_ptr<KivProperties> value) {
  properties_ = std::move(value);
  propertiesLoaded_ = true;
}

bool KivItem::LoadAttributes() {
  if (attributesLoaded_) return attributesLoaded_;
  const auto connection = GetConnection();
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  // With element info on, one GetItem exchange brings the level below and the
  // attributes with all their parts; LoadElementInfo sets the loaded flag.
  if (connection->LoadElementInfoOnInstance()) {
    detail::ItemLoader::LoadElementInfo(shared_from_this(), connection);
  } else {
    attributesLoaded_ = FetchAttributes();
  }
  return attributesLoaded_;
}

bool KivItem::FetchAttributes() {
  const auto connection = GetConnection();
  if (!connection) return false;
  RecordsetPtr table;
  if (!detail::AttributeLoader::TryElements(*connection, kivTypeAttribute, id_, table))
    return false;
  // An exchange that answered with no table is an item without attributes.
  if (!IsRecordsetOpen(table)) return true;
  const auto self = shared_from_this();
  detail::WalkRows(*table, [&] {
    const auto attribute =
        detail::AttributeLoader::AddAttributeFromRow(self, connection, *table, false);
    if (!attribute) return;
    if (connection->LoadElementInfoOnInstance()) {
      detail::Tolerant([&] { detail::AttributeAccess::LoadParameters(*attribute); });
    }
    // What the rows set is the server's state, not an edit to save.
    detail::AttributeAccess::ClearChangeFlags(*attribute, false);
  });
  return true;
}

bool KivItem::LoadProperties() {
  if (!propertiesLoaded_) {
    propertiesLoaded_ = detail::AttributeLoader::LoadElementProperties(
        detail::AttributeLoader::kItemProperties, shared_from_this());
  }
  return propertiesLoaded_;
}

bool KivItem::LoadPermissions() {
  const auto connection = GetConnection();
  if (!connection) return false;
  RecordsetPtr table;
  if (!detail::AttributeLoader::TryElements(*connection, kivTypeItemPermission, id_, table))
    return false;
  // Unlike the attributes, permissions without a table stay unloaded, and the
  // next read asks again.
  if (!IsRecordsetOpen(table)) return false;
  detail::WalkRows(*table, [&] {
    detail::PermissionAccess::AddLoaded(*permissions_, detail::ZeroPrefixed(table->Value("ID")),
                                        detail::ZeroPrefixed(table->Value("Flags")));
  });
  return true;
}

// A part never loaded cannot have changed, so only loaded parts count; a
// check that fails answers false rather than raising from a query.
bool KivItem::IsEdited() {
  try {
    if (isNew_) return true;
    if (permissionsLoaded_ && (detail::PermissionAccess::AnyEdited(*permissions_) ||
                               detail::PermissionAccess::AnyAdded(*permissions_)))
      return true;
    return attributesLoaded_ && detail::AttributeAccess::HasChanges(*attributes_);
  } catch (...) {
    return false;
  }
}

}  // namespace kiv
