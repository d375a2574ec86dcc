// Reaches the library-internal members that the connection and item tests
// drive directly.
#pragma once

#include <memory>
#include <string>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"

namespace kiv::detail {

// Passes calls through to non-public members without adding checks, so a test can put objects into
// states that the public interface would reach only by a longer route. Callers must keep the
// objects consistent themselves.
class TestAccess {
 public:
  static std::string Parse(KivConnection& c, const std::string& text) {
    return c.ParseConnectionString(text);
  }
  // Returns a reference into the connection, so it must not be used after the connection is gone.
  static const std::string& Password(const KivConnection& c) { return c.password_; }
  // Writes the field alone: nothing is opened or closed, and no event is raised from here.
  static void SetState(KivConnection& c, kivState state) { c.state_ = state; }
  static PortalServicePtr ServerObject(const KivConnection& c) { return c.ServerObject(); }
  // Every call has its own number, and attribute events pair 4 with 40 and so on, so a mixed-up
  // event or swapped arguments show in the log.
  static void RaiseAll(KivConnection& c) {
    c.RaiseItemAdded(1);
    c.RaiseItemDeleted(2);
    c.RaiseItemUpdated(3);
    c.RaiseAttributeAdded(4, 40);
    c.RaiseAttributeDeleted(5, 50);
    c.RaiseAttributeUpdated(6, 60);
  }

  // Sets no connection; a test that needs one adds it with AttributeConnection.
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

  static std::shared_ptr<KivIcons> IconsWithout() { return KivIcons::New(); }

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
};

}  // namespace kiv::detail
