// KivAttribute::Save: the permission deletions recorded since the last load,
// then one SaveAttribute exchange with the attribute, its parameters and its
// permissions.
#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_lists.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/security/permission_access.hpp"

namespace kiv {

bool KivAttribute::Save() {
  const auto connection = GetConnection();
  const auto raiseSaveFailure = [&] {
    auto inner = detail::CaptureInnerError();
    if (!connection) inner = detail::WithoutConnection();
    detail::Raise(detail::Compose(kivErrUnableToSave, detail::kSourceAttribute,
                                  "Could not save attribute " + name_, inner));
  };

  detail::SaveList parameters;
  detail::Tolerant([&] {
    for (const auto& parameter : *Parameters()) {
      std::string entry;
      detail::Tolerant([&] { entry = detail::ParameterEntry(*parameter); });
      parameters.Add(std::move(entry));
    }
  });

  std::vector<std::string> removedLogins;
  // A new attribute has no permissions on the server to delete. The list is
  // copied and left as it is, like the item's.
  if (!isNew_) removedLogins = detail::PermissionAccess::GetRemovedLogins(*permissions_);
  try {
    for (const auto& loginName : removedLogins) {
      if (loginName.empty()) continue;
      if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
      const auto logins = connection->Logins();
      const auto login = logins ? logins->Item(loginName) : nullptr;
      if (!login) RaisePlatformError(ErrorNumber::kObjectNotSet);
      auto connectionString = connection->ConnectionString();
      auto id = id_;
      detail::ConnectionAccess::RequireServerObject(*connection)
          .DeletePermission(connectionString, id, kivTypeAttributePermission, login->ID());
    }
  } catch (...) {
    raiseSaveFailure();
  }

  detail::SaveList permissions;
  detail::Tolerant([&] {
    for (const auto& permission : *Permissions()) {
      std::string entry;
      detail::Tolerant([&] { entry = detail::PermissionEntry(*permission, ","); });
      permissions.Add(std::move(entry));
    }
  });

  // 0 asks the service for a new ID; until then a new attribute carries its
  // base's ID, which must not be sent as its own.
  std::int32_t id = isNew_ ? 0 : id_;
  const auto parent = ParentItem();
  std::int32_t parentId = parent ? parent->ID() : 0;

  bool saved = false;
  try {
    if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
    // A copy: a text the service leaves in it is not kept.
    auto connectionString = connection->ConnectionString();
    saved = CBool(detail::ConnectionAccess::RequireServerObject(*connection)
                      .SaveAttribute(parameters.List(), permissions.List(), connectionString, id,
                                     parentId, baseAttributeId_, icon_, name_, description_));
  } catch (...) {
    raiseSaveFailure();
  }
  if (!saved) return false;

  id_ = id;
  ClearChangeFlags(false);
  const bool wasNew = isNew_;
  isNew_ = false;
  // The events carry the parent item's ID, so an attribute without one raises
  // none; only a save the service accepted raises one.
  if (parent) {
    detail::Tolerant([&] {
      if (wasNew) {
        detail::ConnectionAccess::RaiseAttributeAdded(*connection, id_, parent->ID());
      } else {
        detail::ConnectionAccess::RaiseAttributeUpdated(*connection, id_, parent->ID());
      }
    });
  }
  return true;
}

}  // namespace kiv
