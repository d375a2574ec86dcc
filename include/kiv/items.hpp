// The item hierarchy: KivItem (one node, a plain item or a group) and
// KivItems (the connection's collection of items, which is also the items
// cache: one object per item ID as far as possible).
//
// Ownership. The items cache owns every cached item; an item owns its
// attributes, properties and permissions collections. Every other link is
// weak: an item's connection, parent, first child, siblings and root item.
// A linked item lives in the cache (or in the collection's list of linked
// items that could not be cached), so links stay valid while the KivItems
// object lives; a caller's own reference keeps an item alive.
//
// Write guard. The public setters of an item store nothing while the item is
// ReadOnly, unless a loader is filling it (Loading). They never raise and
// never mark the item edited.
//
// Errors are kiv::Error with the numbers, sources ("KivClient.KivItem",
// "KivClient.KivItems") and composed descriptions stated at each member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/detail/id_cache.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/), and the
// tests' (tests/support).
class ItemAccess;
class ItemLinkAccess;
class ItemLoadAccess;
class ItemPartsAccess;
class ItemTestAccess;
}  // namespace detail

class KivConnection;
class KivAttributes;
class KivProperties;
class KivPermissions;

class KIV_API KivItem : public Object, public std::enable_shared_from_this<KivItem> {
  struct Token {
    explicit Token() = default;
  };

 public:
  // A fresh item with empty collections, ID 0, ParentID -1, no links.
  static std::shared_ptr<KivItem> Create();
  explicit KivItem(Token);
  ~KivItem() override;
  KivItem(const KivItem&) = delete;
  KivItem& operator=(const KivItem&) = delete;

  // The current user's rights (kivAccessFlags).
  std::int32_t AccessType() const { return accessType_; }

  // Loads the attributes on first use (unless Loading). Raises
  // kivErrUnableToLoadAttribs "Could not load item attributes - No
  // connection" when the item has no connection, and, with
  // LoadElementInfoOnInstance, "Could not load item attributes" composed with
  // the inner error when no service object is held or the GetItem exchange
  // fails. Any other failed load is silent: the collection comes back as it
  // is and the next access tries again.
  std::shared_ptr<KivAttributes> Attributes();
  void Attributes(std::shared_ptr<KivAttributes> value);

  const std::string& Description() const { return description_; }
  void Description(std::string value);

  // Loads the level below on first use (unless Loading or already loaded).
  // Raises kivErrUnableToLoadItems "Could not load item children" (with
  // " - No connection" appended when the item has none).
  std::shared_ptr<KivItem> FirstChild();
  // Also stored on a read-only item whose ID is 3.
  void FirstChild(const std::shared_ptr<KivItem>& value);

  // The sibling getters first make sure the parent is known (loading it with
  // its child level when only its ID is known); they never raise.
  std::shared_ptr<KivItem> FirstSibling();
  void FirstSibling(const std::shared_ptr<KivItem>& value);

  std::int32_t Icon() const { return icon_; }
  void Icon(std::int32_t value);

  std::int32_t ID() const { return id_; }
  void ID(std::int32_t value);

  bool IsNew() const { return isNew_; }
  bool IsGroup() const { return isGroup_; }

  std::shared_ptr<KivItem> LastSibling();
  void LastSibling(const std::shared_ptr<KivItem>& value);

  const std::string& Name() const { return name_; }
  void Name(std::string value);

  std::shared_ptr<KivItem> NextSibling();
  void NextSibling(const std::shared_ptr<KivItem>& value);

  // Loads the parent by its ID when only the ID is known; never raises.
  std::shared_ptr<KivItem> Parent();
  // An item also sets ParentID to its ID; none clears the link only.
  void Parent(const std::shared_ptr<KivItem>& value);

  // The path of the group that holds the item, without the item's own name:
  // "" for a top-level item, "\Top" below it, "?" for an item loaded alone.
  const std::string& Path() const { return path_; }

  // Loads the permissions on first use; never raises. A failed load (no
  // connection, a failed exchange, an answer that is no open table) leaves the
  // collection as it is and the next access tries again.
  std::shared_ptr<KivPermissions> Permissions();
  void Permissions(std::shared_ptr<KivPermissions> value);

  std::shared_ptr<KivItem> PreviousSibling();
  void PreviousSibling(const std::shared_ptr<KivItem>& value);

  // Loads the properties on first use (unless Loading). Raises
  // kivErrUnableToLoadProps "Could not load item properties", composed with
  // the inner error, when the connection holds no service object. Without a
  // connection, or when the exchange fails, the load is silent: the
  // collection comes back as it is and the next access tries again.
  std::shared_ptr<KivProperties> Properties();

  bool ReadOnly() const { return readOnly_; }
  // Once true, it goes back to false only while Loading.
  void ReadOnly(bool value);

  std::shared_ptr<KivItem> RootItem() const { return rootItem_.lock(); }
  void RootItem(const std::shared_ptr<KivItem>& value);

  // Drops the loaded attributes, properties and permissions and reloads the
  // item's own row. True for a new item without any exchange; false when the
  // server knows the item no more. Raises kivErrUnableToRefresh "Could not
  // refresh item".
  bool Refresh();

  // Sends the item's changes to the server (see the save's own contract).
  bool Save(bool& UpdateNameOnly);
  bool Save();

  // New, or changed attributes or permissions waiting to be saved.
  bool IsEdited();

 private:
  friend class KivItems;
  friend class detail::ItemAccess;
  friend class detail::ItemLinkAccess;
  friend class detail::ItemLoadAccess;
  friend class detail::ItemPartsAccess;
  friend class detail::ItemTestAccess;

  void SetAccessType(std::int32_t value) { accessType_ = value; }
  bool LoadAttributes();
  std::shared_ptr<KivConnection> GetConnection() const { return connection_.lock(); }
  // Also hands a (non-empty) connection to the item's parts.
  void SetConnection(const std::shared_ptr<KivConnection>& connection);
  // True when the item links to that connection already (no locking).
  bool HasConnection(const std::weak_ptr<KivConnection>& connection) const {
    return !connection_.owner_before(connection) && !connection.owner_before(connection_);
  }
  bool LoadChildren();
  bool ChildrenLoaded() const { return childrenLoaded_; }
  void ChildrenLoaded(bool value) { childrenLoaded_ = value; }
  bool AttributesLoaded() const { return attributesLoaded_; }
  void AttributesLoaded(bool value) { attributesLoaded_ = value; }
  bool PropertiesLoaded() const { return propertiesLoaded_; }
  void PropertiesLoaded(bool value) { propertiesLoaded_ = value; }
  std::int32_t ParentID() const { return parentId_; }
  void ParentID(std::int32_t value) { parentId_ = value; }
  bool PermissionsLoaded() const { return permissionsLoaded_; }
  void PermissionsLoaded(bool value) { permissionsLoaded_ = value; }
  // True also sets the four loaded flags: a new item never asks the server.
  void SetIsNew(bool value);
  void SetIsGroup(bool value) { isGroup_ = value; }
  bool Loading() const { return loading_; }
  void Loading(bool value) { loading_ = value; }
  void SetPath(std::string value) { path_ = std::move(value); }
  void SetProperties(std::shared_ptr<KivProperties> value);
  bool LoadProperties();
  bool FetchAttributes();
  bool LoadPermissions();
  bool SaveNew();
  bool SavePermissions();
  bool SaveUpdate();
  bool SaveAttributes();
  // The parent, loaded by ParentID when not linked; none on any failure.
  std::shared_ptr<KivItem> GetParent(bool loadInfo);

  // Creates the three collections; called once when the item is created.
  void InitParts();
  // Gives the item's connection to the parts that need it.
  void HandConnectionToParts();
  // Empties the three collections (Refresh).
  void ClearParts();
  // Grants the login full access in the item's permissions (CreateNew).
  void AddCreatorPermission(const std::string& loginName);

  // Stores a link unless the write guard refuses it.
  bool Writable() const { return !readOnly_ || loading_; }

  std::int32_t accessType_ = 0;
  std::int32_t id_ = 0;
  std::string name_;
  std::string description_;
  bool readOnly_ = false;
  std::int32_t icon_ = 0;
  std::weak_ptr<KivItem> firstChild_;
  std::weak_ptr<KivItem> firstSibling_;
  std::weak_ptr<KivItem> lastSibling_;
  std::weak_ptr<KivItem> nextSibling_;
  std::weak_ptr<KivItem> previousSibling_;
  std::weak_ptr<KivItem> rootItem_;
  std::int32_t parentId_ = -1;
  std::weak_ptr<KivItem> parent_;
  std::string path_;
  std::shared_ptr<KivAttributes> attributes_;
  std::shared_ptr<KivProperties> properties_;
  std::shared_ptr<KivPermissions> permissions_;
  bool isNew_ = false;
  bool isGroup_ = false;
  bool loading_ = false;
  std::weak_ptr<KivConnection> connection_;
  bool permissionsLoaded_ = false;
  bool attributesLoaded_ = false;
  bool childrenLoaded_ = false;
  bool propertiesLoaded_ = false;
};

using KivItemPtr = std::shared_ptr<KivItem>;

class KIV_API KivItems : public Object, public std::enable_shared_from_this<KivItems> {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Walks the cache in insertion order by position, so loads that add items
  // while a loop runs are safe (added items are visited too).
  using Iterator = detail::IdCache<KivItem>::Iterator;

  explicit KivItems(Token);
  ~KivItems() override;
  KivItems(const KivItems&) = delete;
  KivItems& operator=(const KivItems&) = delete;

  // Loads the top level first when not yet loaded. Every cached item of
  // every loaded level counts. Raises kivErrUnableToLoadItems "Could not load
  // root items" while the top level is not loaded.
  std::int32_t Count();
  // The cached item, or the item loaded alone by ID (none when the server
  // does not know it). Raises kivErrUnableToLoadItems "Could not load item
  // with ID 'n'".
  std::shared_ptr<KivItem> Item(std::int32_t ID);
  std::shared_ptr<KivItem> ItemByID(std::int32_t ID);
  std::shared_ptr<KivItem> operator[](std::int32_t ID) { return Item(ID); }
  // The cache entry at a 1-based position, or none; never loads or raises.
  std::shared_ptr<KivItem> ItemByIndex(std::int32_t Index) const;
  // The first top-level item; loads the top level like Count.
  std::shared_ptr<KivItem> RootItem();
  // A new, unsaved item (not cached, not linked into the parent's level);
  // none on any failure. Never raises.
  std::shared_ptr<KivItem> CreateNew(const std::string& sName,
                                     const std::shared_ptr<KivItem>& oParentItem,
                                     const std::string& sDescription = "");
  // A new group under a group; none unless oParentItem is a group.
  std::shared_ptr<KivItem> CreateGroup(const std::string& sName,
                                       const std::shared_ptr<KivItem>& oParentItem,
                                       const std::string& sDescription = "");
  // Deletes the item on the server; on success unlinks and uncaches it and
  // raises ItemDeleted. False without a connection or when the server
  // refuses. Raises kivErrUnableToDeleteItem "Could not delete item ID=n".
  bool Delete(std::int32_t lItemID);

  // Enumeration: begin() loads the top level like Count.
  Iterator begin();
  Iterator end() const { return cache_.end(); }

 private:
  friend class detail::ItemAccess;
  friend class detail::ItemLinkAccess;
  friend class detail::ItemLoadAccess;
  friend class detail::ItemTestAccess;

  static std::shared_ptr<KivItems> CreateEmpty();

  void SetConnection(const std::shared_ptr<KivConnection>& connection) { connection_ = connection; }
  void SetRootItem(const std::shared_ptr<KivItem>& item) { rootItem_ = item; }
  // Gives the item the collection's connection and caches it under its ID;
  // none when the ID is cached already.
  std::shared_ptr<KivItem> AddItem(const std::shared_ptr<KivItem>& item);
  std::shared_ptr<KivItem> AddNewItem(std::int32_t ID, const std::string& name);
  void UnlinkItem(const std::shared_ptr<KivItem>& item);
  bool ItemExists(std::int32_t ID) const { return cache_.Contains(ID); }
  bool RemoveItem(std::int32_t ID) { return cache_.Remove(ID); }
  bool LoadRootItems();
  // Keeps an item alive that a loader linked into a level but could not
  // cache because another object holds its ID.
  void KeepLinked(const std::shared_ptr<KivItem>& item) { linked_.push_back(item); }

  std::shared_ptr<KivConnection> GetConnection() const { return connection_.lock(); }
  void EnsureRootLoaded();
  std::shared_ptr<KivItem> NewItem(const std::string& sName,
                                   const std::shared_ptr<KivItem>& oParentItem,
                                   const std::string& sDescription, bool group);

  detail::IdCache<KivItem> cache_;
  std::vector<std::shared_ptr<KivItem>> linked_;
  std::weak_ptr<KivItem> rootItem_;
  std::weak_ptr<KivConnection> connection_;
  bool rootLoaded_ = false;
};

using KivItemsPtr = std::shared_ptr<KivItems>;

}  // namespace kiv
