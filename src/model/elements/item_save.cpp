// KivItem::Save: a new item in one SaveItem exchange, an existing one with
// UpdateItem, the pending attribute deletions, the attribute saves and the
// item's permissions.
//
// A new item counts as saved when the service answers True or writes back an
// ID other than 0 and -1; only then is it linked last into its parent's level
// and cached. Pending attribute deletions are each sent once per save; one
// the service does not confirm stays pending and the save returns false
// before any attribute is saved (a later save sends it again).
#include <unordered_set>

#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_access.hpp"
#include "model/elements/attribute_lists.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/item_link_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv {
namespace detail {

// Places a just-saved new item last in its parent's child level and in the
// items cache. Links are written directly, so a read-only sibling cannot
// leave the level half-linked; another object with the item's ID (the level
// loaded from the server after the save already holds it) leaves the level
// and the cache.
class ItemSave {
 public:
  static void LinkSaved(const std::shared_ptr<KivItem>& item,
                        const std::shared_ptr<KivItem>& parent,
                        const std::shared_ptr<KivConnection>& connection) {
    Tolerant([&] {
      if (item->RootItem()) item->RootItem(parent->RootItem());
    });
    Tolerant([&] { parent->FirstChild(); });
    Detach(*item);

    std::vector<std::shared_ptr<KivItem>> level;
    std::unordered_set<const KivItem*> seen;
    for (auto sibling = detail::ItemLinkAccess::FirstChildLink(*parent).lock();
         sibling && seen.insert(sibling.get()).second;
         sibling = detail::ItemLinkAccess::NextSiblingLink(*sibling).lock()) {
      if (sibling != item && sibling->ID() != item->ID()) level.push_back(sibling);
    }
    level.push_back(item);

    Tolerant([&] {
      if (const auto items = connection->Items()) {
        detail::ItemLinkAccess::RemoveItem(*items, item->ID());
        detail::ItemLinkAccess::AddItem(*items, item);
      }
    });

    const auto& first = level.front();
    detail::ItemLinkAccess::FirstChildLink(*parent) = first;
    for (std::size_t i = 0; i < level.size(); ++i) {
      auto& sibling = *level[i];
      detail::ItemLinkAccess::FirstSiblingLink(sibling) = first;
      detail::ItemLinkAccess::LastSiblingLink(sibling) = item;
      detail::ItemLinkAccess::PreviousSiblingLink(sibling) = i > 0 ? level[i - 1] : nullptr;
      detail::ItemLinkAccess::NextSiblingLink(sibling) =
          i + 1 < level.size() ? level[i + 1] : nullptr;
    }
  }

  // The connection's service object; error 91 without either.
  static PortalService& ServiceOf(const std::shared_ptr<KivConnection>& connection) {
    if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
    return detail::ConnectionAccess::RequireServerObject(*connection);
  }

 private:
  // Takes the item out of whatever sibling chain it was placed in.
  static void Detach(KivItem& item) {
    const auto previous = detail::ItemLinkAccess::PreviousSiblingLink(item).lock();
    const auto next = detail::ItemLinkAccess::NextSiblingLink(item).lock();
    if (previous) detail::ItemLinkAccess::NextSiblingLink(*previous) = next;
    if (next) detail::ItemLinkAccess::PreviousSiblingLink(*next) = previous;
    detail::ItemLinkAccess::PreviousSiblingLink(item).reset();
    detail::ItemLinkAccess::NextSiblingLink(item).reset();
  }
};

}  // namespace detail

namespace {

[[noreturn]] void RaiseSaveFailure(std::string_view message, bool hasConnection) {
  auto inner = detail::CaptureInnerError();
  if (!hasConnection) inner = detail::WithoutConnection();
  detail::Raise(detail::Compose(kivErrUnableToSave, detail::kSourceItem, message, inner));
}

}  // namespace

bool KivItem::Save(bool& UpdateNameOnly) {
  const bool admin = IsFlagSet(accessType_, kivAccessAdmin);
  if ((!IsFlagSet(accessType_, kivAccessModify) || readOnly_) && !admin) {
    detail::Raise({kivErrElementReadOnly, std::string(detail::kSourceItem),
                   "Cannot save. Item is read-only."});
  }
  if (isNew_) return SaveNew();
  bool result = SaveUpdate();
  if (!UpdateNameOnly && result) {
    result = SaveAttributes();
    if (admin && result) result = SavePermissions();
  }
  return result;
}

bool KivItem::Save() {
  bool updateNameOnly = false;
  return Save(updateNameOnly);
}

bool KivItem::SaveNew() {
  const auto connection = GetConnection();
  const auto members = detail::AttributeAccess::Members(*attributes_);

  TextList attributeList;
  detail::SaveList parameterList;
  detail::SaveList attributePermissionList;
  std::int32_t position = 0;
  for (const auto& attribute : members) {
    const auto prefix = std::to_string(position) + ",";
    detail::Tolerant([&] {
      attributeList.push_back(std::to_string(attribute->ID()) + "," + attribute->Name() + "," +
                              attribute->Description() + "," + std::to_string(attribute->Icon()));
    });
    detail::Tolerant([&] {
      for (const auto& parameter : *attribute->Parameters()) {
        detail::Tolerant([&] { parameterList.Add(prefix + detail::ParameterEntry(*parameter)); });
      }
    });
    detail::Tolerant([&] {
      for (const auto& permission : *attribute->Permissions()) {
        detail::Tolerant([&] {
          attributePermissionList.Add(prefix + detail::PermissionEntry(*permission, ", "));
        });
      }
    });
    ++position;
  }

  detail::Tolerant([&] {
    if (!connection) return;
    const auto& userId = connection->UserID();
    // The saving user gets full rights on a new item unless a permission names
    // them already, so the item is never saved out of its creator's reach.
    if (!permissions_->Item(userId)) permissions_->Add(userId, kivAccessFull);
  });
  detail::SaveList itemPermissionList;
  for (const auto& permission : *permissions_) {
    detail::Tolerant([&] { itemPermissionList.Add(detail::PermissionEntry(*permission, ",")); });
  }

  std::int32_t id = 0;
  Variant attributeIds;
  bool result = false;
  std::shared_ptr<KivItem> parent;
  try {
    parent = parent_.lock();
    if (!parent) RaisePlatformError(ErrorNumber::kObjectNotSet);
    auto& service = detail::ItemSave::ServiceOf(connection);
    result =
        CBool(service.SaveItem(detail::ConnectionAccess::ConnectionString(*connection), id,
                               parent->ID(), static_cast<std::int16_t>(isGroup_ ? 64 : 32), icon_,
                               name_, description_, itemPermissionList.List(), attributeList,
                               parameterList.List(), attributePermissionList.List(), attributeIds));
  } catch (...) {
    RaiseSaveFailure("Could not save item", connection != nullptr);
  }

  // A False answer still counts when the service assigned an ID.
  const bool saved = result || (id != -1 && id != 0);
  if (saved) {
    id_ = id;
    const auto* ids = attributeIds.Get<VariantArray>();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& attribute = members[i];
      if (ids && i < ids->size())
        detail::Tolerant([&] { detail::AttributeAccess::SetID(*attribute, CLng((*ids)[i])); });
      detail::AttributeAccess::ClearChangeFlags(*attribute, false);
      detail::AttributeAccess::SetIsNew(*attribute, false);
    }
    detail::PermissionAccess::SetAllEdited(*permissions_, false);
    detail::PermissionAccess::SetAllAdded(*permissions_, false);
    // Linked only after the IDs are written back, so the cache files the item and
    // its level orders it under the server's ID.
    detail::ItemSave::LinkSaved(shared_from_this(), parent, connection);
    isNew_ = false;
  }
  // ItemAdded follows every exchange, saved or not (then with ID 0): the event
  // reports the attempt and the result says whether it took.
  if (connection)
    detail::Tolerant([&] { detail::ConnectionAccess::RaiseItemAdded(*connection, id_); });
  return saved;
}

bool KivItem::SaveUpdate() {
  const auto connection = GetConnection();
  bool result = false;
  try {
    auto& service = detail::ItemSave::ServiceOf(connection);
    auto id = id_;
    result = CBool(service.UpdateItem(detail::ConnectionAccess::ConnectionString(*connection), id,
                                      name_, description_));
  } catch (...) {
    if (!connection) {
      detail::Raise(detail::ComposeAppended(kivErrUnableToSave, detail::kSourceItem,
                                            "Could not save item", " - No Connection"));
    }
    RaiseSaveFailure("Could not save item", true);
  }
  if (result)
    detail::Tolerant([&] { detail::ConnectionAccess::RaiseItemUpdated(*connection, id_); });
  return result;
}

bool KivItem::SaveAttributes() {
  constexpr std::string_view kMessage = "Could not save item attributes";
  const auto connection = GetConnection();
  // Every pending deletion is sent once, oldest first; one the service does
  // not confirm stays pending and the save stops with false before any
  // attribute is saved. An ID of 0 was never on the server: it is not sent.
  auto& pending = detail::AttributeAccess::GetPendingDeletions(*attributes_);
  bool allConfirmed = true;
  try {
    for (std::size_t i = 0; i < pending.size();) {
      const auto attributeId = pending[i];
      bool confirmed = false;
      if (attributeId != 0) {
        auto& service = detail::ItemSave::ServiceOf(connection);
        auto idArgument = attributeId;
        confirmed = CBool(service.DeleteAttribute(
            detail::ConnectionAccess::ConnectionString(*connection), idArgument));
        allConfirmed = allConfirmed && confirmed;
      }
      if (!confirmed) {
        ++i;
        continue;
      }
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      detail::Tolerant(
          [&] { detail::ConnectionAccess::RaiseAttributeDeleted(*connection, attributeId, id_); });
    }
  } catch (...) {
    RaiseSaveFailure(kMessage, connection != nullptr);
  }
  if (!allConfirmed) return false;

  const auto members = detail::AttributeAccess::Members(*attributes_);
  for (const auto& attribute : members) {
    bool changed = false;
    detail::Tolerant([&] { changed = attribute->IsNew() || attribute->IsEdited(); });
    if (!changed) continue;
    try {
      if (!attribute->Save()) return false;
    } catch (...) {
      RaiseSaveFailure(kMessage, connection != nullptr);
    }
  }
  return true;
}

bool KivItem::SavePermissions() {
  constexpr std::string_view kMessage = "Could not save item permissions";
  // Permissions never read cannot have changed: nothing is sent.
  if (!permissionsLoaded_) return true;
  const auto connection = GetConnection();
  try {
    // Deletions go first, so a login removed and added again ends with the new
    // rights. Their answers are ignored and the removed-logins list is left as
    // it is (nothing empties it while the collection lives), so every save
    // sends them again.
    const auto removedLogins = detail::PermissionAccess::GetRemovedLogins(*permissions_);
    for (const auto& loginName : removedLogins) {
      if (loginName.empty()) continue;
      auto& service = detail::ItemSave::ServiceOf(connection);
      const auto logins = connection->Logins();
      const auto login = logins ? logins->Item(loginName) : nullptr;
      if (!login) RaisePlatformError(ErrorNumber::kObjectNotSet);
      auto id = id_;
      service.DeletePermission(detail::ConnectionAccess::ConnectionString(*connection), id,
                               kivTypeItemPermission, login->ID());
    }
  } catch (...) {
    RaiseSaveFailure(kMessage, connection != nullptr);
  }

  TextList list;
  for (const auto& permission : *permissions_) {
    detail::Tolerant([&] { list.push_back(detail::PermissionEntry(*permission, ",")); });
  }
  bool result = true;
  if (!list.empty()) {
    try {
      auto& service = detail::ItemSave::ServiceOf(connection);
      auto id = id_;
      result = CBool(service.SavePermission(detail::ConnectionAccess::ConnectionString(*connection),
                                            id, list));
    } catch (...) {
      RaiseSaveFailure(kMessage, connection != nullptr);
    }
    if (result) {
      detail::PermissionAccess::SetAllEdited(*permissions_, false);
      detail::PermissionAccess::SetAllAdded(*permissions_, false);
    }
  }
  return result;
}

}  // namespace kiv
