#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_loader.hpp"

namespace kiv {

using detail::ItemLoader;

std::shared_ptr<KivItem> KivItem::Create() {
  auto item = std::make_shared<KivItem>(Token{});
  item->InitParts();
  return item;
}

KivItem::KivItem(Token) {}
KivItem::~KivItem() = default;

void KivItem::Description(std::string value) {
  if (Writable()) description_ = std::move(value);
}

// The children load on first use, but not while a loader fills the item: the
// loader's own reads of the links must not start another exchange.
std::shared_ptr<KivItem> KivItem::FirstChild() {
  if (!loading_ && !childrenLoaded_) {
    try {
      LoadChildren();
    } catch (...) {
      // Once the level is in place, a later failure of the load is not
      // reported: the children are there.
      const auto inner = detail::CaptureInnerError();
      if (!childrenLoaded_) {
        constexpr std::string_view message = "Could not load item children";
        if (!GetConnection()) {
          detail::Raise(detail::ComposeAppended(kivErrUnableToLoadItems, detail::kSourceItem,
                                                message, " - No connection"));
        }
        detail::Raise(
            detail::Compose(kivErrUnableToLoadItems, detail::kSourceItem, message, inner));
      }
    }
  }
  return firstChild_.lock();
}

void KivItem::FirstChild(const std::shared_ptr<KivItem>& value) {
  // The item with ID 3 is read-only by the level loader's rule yet still takes
  // child links, so its children can be linked below it from outside a load.
  if (Writable() || id_ == 3) firstChild_ = value;
}

// The sibling getters first make sure the parent is in: an item loaded on its
// own by ID has no level links until its parent, loaded with its info, builds
// the level.
std::shared_ptr<KivItem> KivItem::FirstSibling() {
  GetParent(true);
  return firstSibling_.lock();
}

void KivItem::FirstSibling(const std::shared_ptr<KivItem>& value) {
  if (Writable()) firstSibling_ = value;
}

void KivItem::Icon(std::int32_t value) {
  if (Writable()) icon_ = value;
}

void KivItem::ID(std::int32_t value) {
  if (Writable()) id_ = value;
}

std::shared_ptr<KivItem> KivItem::LastSibling() {
  GetParent(true);
  return lastSibling_.lock();
}

void KivItem::LastSibling(const std::shared_ptr<KivItem>& value) {
  if (Writable()) lastSibling_ = value;
}

void KivItem::Name(std::string value) {
  if (Writable()) name_ = std::move(value);
}

std::shared_ptr<KivItem> KivItem::NextSibling() {
  GetParent(true);
  return nextSibling_.lock();
}

void KivItem::NextSibling(const std::shared_ptr<KivItem>& value) {
  if (Writable()) nextSibling_ = value;
}

std::shared_ptr<KivItem> KivItem::Parent() {
  return GetParent(false);
}

void KivItem::Parent(const std::shared_ptr<KivItem>& value) {
  if (!Writable()) return;
  if (value) parentId_ = value->ID();
  parent_ = value;
}

std::shared_ptr<KivItem> KivItem::PreviousSibling() {
  GetParent(true);
  return previousSibling_.lock();
}

void KivItem::PreviousSibling(const std::shared_ptr<KivItem>& value) {
  if (Writable()) previousSibling_ = value;
}

void KivItem::ReadOnly(bool value) {
  if (Writable()) readOnly_ = value;
}

void KivItem::RootItem(const std::shared_ptr<KivItem>& value) {
  if (Writable()) rootItem_ = value;
}

bool KivItem::Refresh() {
  try {
    if (isNew_) return true;
    ClearParts();
    attributesLoaded_ = false;
    propertiesLoaded_ = false;
    permissionsLoaded_ = false;
    auto connection = GetConnection();
    if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
    return ItemLoader::LoadElement(id_, connection, connection->LoadElementInfoOnInstance(),
                                   shared_from_this()) != nullptr;
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!GetConnection()) inner = detail::WithoutConnection();
    detail::Raise(detail::Compose(kivErrUnableToRefresh, detail::kSourceItem,
                                  "Could not refresh item", inner));
  }
}

void KivItem::SetConnection(const std::shared_ptr<KivConnection>& connection) {
  connection_ = connection;
  if (!connection) return;
  try {
    HandConnectionToParts();
  } catch (...) {
  }
}

bool KivItem::LoadChildren() {
  if (childrenLoaded_) return true;
  auto connection = GetConnection();
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  auto self = shared_from_this();
  if (connection->LoadElementInfoOnInstance()) {
    ItemLoader::LoadElementInfo(self, connection);
  } else {
    childrenLoaded_ = ItemLoader::LoadChildItems(self, connection);
  }
  return childrenLoaded_;
}

// A new item has nothing on the server to load: all its parts count as
// loaded.
void KivItem::SetIsNew(bool value) {
  isNew_ = value;
  if (value) {
    permissionsLoaded_ = true;
    attributesLoaded_ = true;
    childrenLoaded_ = true;
    propertiesLoaded_ = true;
  }
}

std::shared_ptr<KivItem> KivItem::GetParent(bool loadInfo) {
  try {
    if (!isNew_ && parent_.expired() && parentId_ > -1) {
      auto connection = GetConnection();
      // A parent the cache already holds is refilled rather than duplicated,
      // so the link points at the object that the cache keeps alive.
      std::shared_ptr<KivItem> cached;
      if (connection && connection->Items())
        cached = detail::ItemAccess::Cache(*connection->Items()).Find(parentId_);
      if (auto parent = ItemLoader::LoadElement(parentId_, connection, loadInfo, cached)) {
        parent_ = parent;
      }
    }
    return parent_.lock();
  } catch (...) {
    parent_.reset();
    return nullptr;
  }
}

}  // namespace kiv
