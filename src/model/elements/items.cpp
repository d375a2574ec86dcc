#include "kiv/items.hpp"

#include <string>

#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/item_loader.hpp"

namespace kiv {

using detail::ItemLoader;

namespace {
constexpr std::int32_t kNewItemAccess = kivAccessView | kivAccessModify | kivAccessAdmin;
constexpr std::int32_t kGroupIcon = 11;
}  // namespace

KivItems::KivItems(Token) {}
KivItems::~KivItems() = default;

std::shared_ptr<KivItems> KivItems::CreateEmpty() {
  return std::make_shared<KivItems>(Token{});
}

void KivItems::EnsureRootLoaded() {
  if (rootLoaded_) return;
  try {
    rootLoaded_ = LoadRootItems();
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (rootLoaded_) return;
    if (!GetConnection()) inner = detail::WithoutConnection();
    detail::Raise(detail::Compose(kivErrUnableToLoadItems, detail::kSourceItems,
                                  "Could not load root items", inner));
  }
}

std::int32_t KivItems::Count() {
  EnsureRootLoaded();
  return static_cast<std::int32_t>(cache_.Size());
}

std::shared_ptr<KivItem> KivItems::Item(std::int32_t ID) {
  if (auto cached = cache_.Find(ID)) return cached;
  try {
    // A cache miss loads that one item with an Element exchange: it joins the
    // cache, but its path is "?" and it has no level links until its level loads.
    return ItemLoader::LoadElement(ID, GetConnection(), false, nullptr);
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!GetConnection()) inner = detail::WithoutConnection();
    detail::Raise(detail::Compose(kivErrUnableToLoadItems, detail::kSourceItems,
                                  "Could not load item with ID '" + std::to_string(ID) + "'",
                                  inner));
  }
}

std::shared_ptr<KivItem> KivItems::ItemByID(std::int32_t ID) {
  return Item(ID);
}

std::shared_ptr<KivItem> KivItems::ItemByIndex(std::int32_t Index) const {
  return cache_.At(Index);
}

std::shared_ptr<KivItem> KivItems::RootItem() {
  EnsureRootLoaded();
  return rootItem_.lock();
}

KivItems::Iterator KivItems::begin() {
  EnsureRootLoaded();
  return cache_.begin();
}

std::shared_ptr<KivItem> KivItems::NewItem(const std::string& sName,
                                           const std::shared_ptr<KivItem>& oParentItem,
                                           const std::string& sDescription, bool group) {
  try {
    // A new item is neither cached nor linked into its parent's level: it has no
    // server ID yet, and only a successful save places it (see item_save.cpp).
    auto item = KivItem::Create();
    // Loading lifts the write guard while the new item is filled.
    item->Loading(true);
    item->SetIsNew(true);
    if (group) item->SetIsGroup(true);
    item->SetAccessType(kNewItemAccess);
    item->ReadOnly(false);
    item->Name(sName);
    item->Description(sDescription);
    item->Icon(group ? kGroupIcon : 0);
    item->RootItem(rootItem_.lock());
    item->Parent(oParentItem);
    if (oParentItem) item->ParentID(oParentItem->ID());
    auto connection = GetConnection();
    item->SetConnection(connection);
    if (!group && connection) {
      try {
        item->AddCreatorPermission(connection->UserID());
      } catch (...) {
      }
    }
    item->Loading(false);
    return item;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<KivItem> KivItems::CreateNew(const std::string& sName,
                                             const std::shared_ptr<KivItem>& oParentItem,
                                             const std::string& sDescription) {
  return NewItem(sName, oParentItem, sDescription, false);
}

std::shared_ptr<KivItem> KivItems::CreateGroup(const std::string& sName,
                                               const std::shared_ptr<KivItem>& oParentItem,
                                               const std::string& sDescription) {
  if (!oParentItem || !oParentItem->IsGroup()) return nullptr;
  return NewItem(sName, oParentItem, sDescription, true);
}

bool KivItems::Delete(std::int32_t lItemID) {
  auto connection = GetConnection();
  if (!connection) return false;
  bool deleted = false;
  try {
    // A copy: a text the service leaves in it is not kept.
    std::string connectionString = connection->ConnectionString();
    std::int32_t id = lItemID;
    deleted = CBool(detail::ConnectionAccess::RequireServerObject(*connection)
                        .DeleteItem(connectionString, id));
  } catch (...) {
    detail::Raise(detail::Compose(kivErrUnableToDeleteItem, detail::kSourceItems,
                                  "Could not delete item ID=" + std::to_string(lItemID),
                                  detail::CaptureInnerError()));
  }
  // Only a deletion the server made reaches the cache and the event; a
  // failure of either does not undo it.
  if (deleted) {
    try {
      if (auto item = cache_.Find(lItemID)) {
        UnlinkItem(item);
        cache_.Remove(lItemID);
      }
    } catch (...) {
    }
    try {
      detail::ConnectionAccess::RaiseItemDeleted(*connection, lItemID);
    } catch (...) {
    }
  }
  return deleted;
}

std::shared_ptr<KivItem> KivItems::AddItem(const std::shared_ptr<KivItem>& item) {
  if (!item) return nullptr;
  if (!item->HasConnection(connection_)) item->SetConnection(GetConnection());
  return cache_.Add(item->ID(), item) ? item : nullptr;
}

std::shared_ptr<KivItem> KivItems::AddNewItem(std::int32_t ID, const std::string& name) {
  try {
    auto item = KivItem::Create();
    item->Name(name);
    item->ID(ID);
    item->SetConnection(GetConnection());
    return cache_.Add(item->ID(), item) ? item : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void KivItems::UnlinkItem(const std::shared_ptr<KivItem>& item) {
  if (!item) return;
  try {
    // Bounds the walks below, should a chain have been made circular through
    // the public setters.
    const std::size_t limit = cache_.Size() + linked_.size() + 1;
    auto previous = item->PreviousSibling();
    auto next = item->NextSibling();
    if (!previous) {
      // A top-level item has no parent whose first child would change.
      if (auto parent = item->Parent()) parent->FirstChild(next);
      if (next) next->PreviousSibling(nullptr);
      std::size_t steps = 0;
      for (auto sibling = next; sibling && steps++ < limit; sibling = sibling->NextSibling()) {
        sibling->FirstSibling(next);
      }
    } else if (!next) {
      std::size_t steps = 0;
      for (auto sibling = item->FirstSibling(); sibling && steps++ < limit;
           sibling = sibling->NextSibling()) {
        sibling->LastSibling(previous);
        if (!sibling->NextSibling()) {
          if (auto before = sibling->PreviousSibling()) before->NextSibling(nullptr);
          break;
        }
      }
    } else {
      previous->NextSibling(next);
      next->PreviousSibling(previous);
    }
  } catch (...) {
  }
}

bool KivItems::LoadRootItems() {
  auto connection = GetConnection();
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  const bool loaded = connection->LoadElementInfoOnInstance()
                          ? ItemLoader::LoadElementInfo(nullptr, connection)
                          : ItemLoader::LoadChildItems(nullptr, connection);
  // The first item of the top level is the root.
  rootItem_ = cache_.At(1);
  return loaded;
}

}  // namespace kiv
