// Reaches the library-internal members that the connection, element, icon
// and security tests drive directly. One definition for every test program
// that includes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "elements/attribute_loader.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"

namespace kiv::detail {

// Lets tests read and set state that the library classes keep internal, by static forwarding
// without any state of its own. The helpers that build objects combine several internal calls, so
// that a test can start from a connected, loaded or linked object without a portal behind it. They
// write what they are told and do not check that the result is consistent; a test that sets one
// field has to set those that belong with it.
class TestAccess {
 public:
  static std::string Parse(KivConnection& c, const std::string& text) {
    return c.ParseConnectionString(text);
  }
  // Refers to the member itself, so the result shows later changes and must not outlive the
  // connection.
  static const std::string& Password(const KivConnection& c) { return c.password_; }
  // Changes the state alone: nothing is opened or closed, and service_ stays as it is.
  static void SetState(KivConnection& c, kivState state) { c.state_ = state; }
  static PortalServicePtr ServerObject(const KivConnection& c) { return c.ServerObject(); }
  // Raises six events once each with numbers of their own, so that a handler tied to the wrong
  // event shows up. The attribute events pass pairs such as 4 and 40, which also reveals swapped
  // arguments.
  static void RaiseAll(KivConnection& c) {
    c.RaiseItemAdded(1);
    c.RaiseItemDeleted(2);
    c.RaiseItemUpdated(3);
    c.RaiseAttributeAdded(4, 40);
    c.RaiseAttributeDeleted(5, 50);
    c.RaiseAttributeUpdated(6, 60);
  }

  // The attribute gets neither an item nor a connection here; LoadedAttribute makes one that has
  // both.
  static std::shared_ptr<KivAttribute> Attribute(std::int32_t access, std::int32_t format,
                                                 std::int32_t id) {
    auto attribute = KivAttribute::New();
    attribute->SetAccessType(access);
    attribute->SetDataFormat(format);
    attribute->SetID(id);
    return attribute;
  }

  static void AttributeConnection(KivAttribute& a, const std::shared_ptr<KivConnection>& c) {
    a.SetConnection(c);
  }

  // The icons stay as New leaves them, with no connection set, for tests of what they do without
  // one.
  static std::shared_ptr<KivIcons> IconsWithout() { return KivIcons::New(); }

  // Unlike InstallItems, sets no connection and puts the collection into none.
  static std::shared_ptr<KivItems> ItemsWithout() { return KivItems::CreateEmpty(); }
  static bool ItemExists(const KivItems& items, std::int32_t id) { return items.ItemExists(id); }
  static void Loading(KivItem& item, bool value) { item.Loading(value); }
  static std::int32_t ParentID(const KivItem& item) { return item.ParentID(); }
  static void SetParentID(KivItem& item, std::int32_t id) { item.ParentID(id); }
  static bool ChildrenLoaded(const KivItem& item) { return item.ChildrenLoaded(); }
  static void SetIsNew(KivItem& item, bool value) { item.SetIsNew(value); }
  static void SetConnection(KivItem& item, const std::shared_ptr<KivConnection>& c) {
    item.SetConnection(c);
  }

  // --- connection -----------------------------------------------------------
  static void Attach(KivConnection& connection, PortalServicePtr service,
                     const std::string& connectionString, const std::string& userId) {
    // Fills in the three fields directly, with no login taking place. state_ is not touched, so a
    // test that needs a certain state calls SetState as well.
    connection.service_ = std::move(service);
    connection.connectionString_ = connectionString;
    connection.userId_ = userId;
  }
  // Exchanges the service only; the connection string and user ID of an earlier Attach remain.
  static void SetService(KivConnection& connection, PortalServicePtr service) {
    connection.service_ = std::move(service);
  }
  // The logins know their connection, but the connection does not use them until InstallLogins
  // puts them in place.
  static std::shared_ptr<KivLogins> NewLogins(const KivConnectionPtr& connection) {
    auto logins = KivLogins::New();
    logins->SetConnection(connection);
    return logins;
  }
  static void InstallLogins(KivConnection& connection, std::shared_ptr<KivLogins> logins) {
    connection.logins_ = std::move(logins);
  }
  static std::shared_ptr<KivLogin> AddLogin(KivLogins& logins, std::int32_t id,
                                            const std::string& name, bool isGroup) {
    return logins.AddLogin(id, name, "", isGroup);
  }
  // Links both ways: the collection gets the connection, and the connection's items_ becomes the
  // new, empty collection. Items cached in the previous one can no longer be reached through the
  // connection, so install first and fill with Cache afterwards.
  static std::shared_ptr<KivItems> InstallItems(const KivConnectionPtr& connection) {
    auto items = KivItems::CreateEmpty();
    items->SetConnection(connection);
    connection->items_ = items;
    return items;
  }
  static void Cache(KivItems& items, const KivItemPtr& item) { items.AddItem(item); }
  static bool Cached(KivItems& items, std::int32_t id) { return items.ItemExists(id); }
  // Asks cache_ itself, so the answer shows what is cached at this moment.
  static std::shared_ptr<KivItem> CachedItem(KivItems& items, std::int32_t id) {
    return items.cache_.Find(id);
  }

  // --- items ----------------------------------------------------------------
  // An item as a loader leaves it, children already loaded.
  static KivItemPtr LoadedItem(const KivConnectionPtr& connection, std::int32_t id,
                               const std::string& name, std::int32_t access) {
    auto item = KivItem::Create();
    // The ID, name and access type are set while the item counts as loading, the way a loader sets
    // them; the connection follows once that phase has ended.
    item->Loading(true);
    item->ID(id);
    item->Name(name);
    item->SetAccessType(access);
    item->Loading(false);
    item->SetConnection(connection);
    // No child is linked here, so the item stands for one whose children were fetched and found to
    // be none. Use LinkChild to give it some, or clear the flag to have it count as not loaded.
    item->ChildrenLoaded(true);
    return item;
  }
  // Sets the flag without linking or unlinking children; the overload with one argument reads it.
  static void ChildrenLoaded(KivItem& item, bool value) { item.ChildrenLoaded(value); }
  static void SetAccessType(KivItem& item, std::int32_t access) { item.SetAccessType(access); }
  // Wraps the change in a loading phase and ends with Loading(false) whatever the state was
  // before, so a test that is itself between Loading(true) and Loading(false) has to switch
  // loading on again.
  static void SetReadOnly(KivItem& item, bool value) {
    item.Loading(true);
    item.ReadOnly(value);
    item.Loading(false);
  }
  static void SetIsGroup(KivItem& item, bool value) { item.SetIsGroup(value); }
  static void SetPath(KivItem& item, const std::string& path) { item.SetPath(path); }
  static bool AttributesLoaded(const KivItem& item) { return item.AttributesLoaded(); }
  static void AttributesLoaded(KivItem& item, bool value) { item.AttributesLoaded(value); }
  static bool PermissionsLoaded(const KivItem& item) { return item.PermissionsLoaded(); }
  static void PermissionsLoaded(KivItem& item, bool value) { item.PermissionsLoaded(value); }
  static bool PropertiesLoaded(const KivItem& item) { return item.PropertiesLoaded(); }
  // Returns the member as it stands, without asking for a load, so a test can look at it before
  // and after one. RawPermissions and RawProperties work the same way.
  static std::shared_ptr<KivAttributes> RawAttributes(KivItem& item) { return item.attributes_; }
  static std::shared_ptr<KivPermissions> RawPermissions(KivItem& item) { return item.permissions_; }
  static std::shared_ptr<KivProperties> RawProperties(KivItem& item) { return item.properties_; }
  static bool FetchAttributes(KivItem& item) { return item.FetchAttributes(); }
  // Sets the link down, the link up and the parent's ID together. Each call replaces firstChild_:
  // linking 11 and then 12 leaves 12 as the first child, so link the front item of a level last
  // and join the level with LinkSiblings. The parent's own ID has to be set beforehand, as it is
  // copied here.
  static void LinkChild(KivItem& parent, const KivItemPtr& child) {
    parent.firstChild_ = child;
    // shared_from_this needs a parent already owned by a shared_ptr; for one on the stack it
    // throws std::bad_weak_ptr.
    child->parent_ = parent.shared_from_this();
    child->ParentID(parent.ID());
  }
  // Expects the items in display order. For {a, b, c} each gets a as first and c as last, and b
  // gets a before it and c after it. The previous link of a and the next link of c are not
  // written, so links from an earlier call stay; a single item becomes its own first and last.
  static void LinkSiblings(const std::vector<KivItemPtr>& level) {
    for (std::size_t i = 0; i < level.size(); ++i) {
      level[i]->firstSibling_ = level.front();
      level[i]->lastSibling_ = level.back();
      if (i > 0) level[i]->previousSibling_ = level[i - 1];
      if (i + 1 < level.size()) level[i]->nextSibling_ = level[i + 1];
    }
  }

  // --- attributes -------------------------------------------------------------
  // An attribute as a loader leaves it: not new, not edited, parts not loaded.
  static std::shared_ptr<KivAttribute> LoadedAttribute(const KivItemPtr& item, std::int32_t id,
                                                       const std::string& name) {
    // The attribute is added to the item's own collection, so attributes_ must exist, and the item
    // needs its connection before this call because the attribute takes it over below.
    auto attribute = item->attributes_->AddWithID(id);
    attribute->Name(name);
    attribute->SetParentItem(item);
    attribute->SetConnection(item->GetConnection());
    // Comes last, to clear the change marks that setting the name and the rest may have left.
    attribute->ClearChangeFlags(false);
    return attribute;
  }
  static std::shared_ptr<KivAttribute> NewAttribute() { return KivAttribute::New(); }
  static void SetConnection(KivAttribute& attribute, const KivConnectionPtr& connection) {
    attribute.SetConnection(connection);
  }
  static void SetIcon(KivAttribute& attribute, std::int32_t icon) { attribute.SetIcon(icon); }
  static void SetID(KivAttribute& attribute, std::int32_t id) { attribute.SetID(id); }
  static void SetAccessType(KivAttribute& attribute, std::int32_t access) {
    attribute.SetAccessType(access);
  }
  static void SetDataFormat(KivAttribute& attribute, std::int32_t format) {
    attribute.SetDataFormat(format);
  }
  static void SetSource(KivAttribute& attribute, const std::string& source) {
    attribute.SetSource(source);
  }
  static const std::string& GetSource(const KivAttribute& attribute) {
    return attribute.GetSource();
  }
  static void SetParameters(KivAttribute& attribute, std::shared_ptr<KivParameters> parameters) {
    attribute.SetParameters(std::move(parameters));
  }
  static void SetPermissions(KivAttribute& attribute, std::shared_ptr<KivPermissions> permissions) {
    attribute.SetPermissions(std::move(permissions));
  }
  static void SetProperties(KivAttribute& attribute, std::shared_ptr<KivProperties> properties) {
    attribute.SetProperties(std::move(properties));
  }
  static std::shared_ptr<KivParameters> RawParameters(KivAttribute& attribute) {
    return attribute.parameters_;
  }
  static void ClearChangeFlags(KivAttribute& attribute) { attribute.ClearChangeFlags(false); }
  static std::shared_ptr<KivAttribute> AddWithID(KivAttributes& attributes, std::int32_t id) {
    return attributes.AddWithID(id);
  }
  // Gives the list itself, not a copy: a test can check it or change it in place, as long as the
  // collection lives.
  static std::vector<std::int32_t>& PendingDeletions(KivAttributes& attributes) {
    return attributes.GetPendingDeletions();
  }
  static bool HasChanges(const KivAttributes& attributes) { return attributes.HasChanges(); }
  static void Clear(KivAttributes& attributes) { attributes.Clear(); }

  // --- parameters, properties, permissions ------------------------------------
  static std::shared_ptr<KivParameter> AddParameter(KivParameters& parameters,
                                                    const std::string& name, std::int32_t dataType,
                                                    std::int32_t index, const std::string& value) {
    return parameters.AddLoaded(name, dataType, index, value);
  }
  static bool Edited(const KivParameter& parameter) { return parameter.GetEdited(); }
  static bool AnyEdited(const KivParameters& parameters) { return parameters.AnyEdited(); }
  static void SetAllEdited(KivParameters& parameters, bool flag) { parameters.SetAllEdited(flag); }
  static std::shared_ptr<KivProperties> NewProperties() { return KivProperties::New(); }
  static std::shared_ptr<KivProperty> AddProperty(KivProperties& properties,
                                                  const std::string& name, const Variant& value) {
    return properties.AddLoaded(name, value);
  }
  // The list has a connection but no owner yet; SetPermissions hands it to an attribute.
  static std::shared_ptr<KivPermissions> NewPermissions(const KivConnectionPtr& connection) {
    auto permissions = KivPermissions::New();
    permissions->SetConnection(connection);
    return permissions;
  }
  static std::shared_ptr<KivPermission> AddLoadedPermission(KivPermissions& permissions,
                                                            std::int32_t loginId,
                                                            std::int32_t privilege) {
    return permissions.AddLoaded(loginId, privilege);
  }
  // As with PendingDeletions, this is the live list, but its entries are text and not numbers.
  static std::vector<std::string>& RemovedLogins(KivPermissions& permissions) {
    return permissions.GetRemovedLogins();
  }
  static bool Edited(const KivPermission& permission) { return permission.GetEdited(); }
  // Added and edited are separate flags, so a test of a new permission may have to check both.
  static bool Added(const KivPermission& permission) { return permission.GetAdded(); }
  static bool AnyEdited(const KivPermissions& permissions) { return permissions.AnyEdited(); }
  static bool AnyAdded(const KivPermissions& permissions) { return permissions.AnyAdded(); }
};

}  // namespace kiv::detail
