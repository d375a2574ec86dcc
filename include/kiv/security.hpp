// System logins and per-element permissions.
//
// KivLogins is the connection's list of the server's logins (users, then
// groups), keyed by name without regard to letter case. KivPermissions is
// the permission set of one item or attribute, keyed by login name; it
// tracks edited and added permissions and the names of removed ones, which
// the element's save sends. A permission refers to the very KivLogin object
// the logins collection holds.
//
// Ownership: the connection owns its KivLogins; an element owns its
// KivPermissions. The links to the connection are weak: without a living
// connection Refresh loads nothing and Add finds no login.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/detail/keyed_list.hpp"
#include "kiv/enums.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/variant.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/).
class LoginAccess;
class PermissionAccess;
class SecurityTestAccess;
}  // namespace detail

class KivConnection;

class KIV_API KivLogin : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivLogin(Token) {}
  // Always empty for logins loaded by KivLogins::Refresh.
  const std::string& Description() const { return description_; }
  std::int32_t ID() const { return id_; }
  bool IsGroup() const { return isGroup_; }
  const std::string& Name() const { return name_; }

 private:
  friend class KivLogins;
  friend class detail::SecurityTestAccess;

  std::int32_t id_ = 0;
  std::string name_;
  std::string description_;
  bool isGroup_ = false;
};

class KIV_API KivLogins : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivLogins(Token) {}
  using const_iterator = detail::KeyedList<KivLogin>::const_iterator;

  std::int32_t Count() const { return members_.Count(); }
  // Lookups never raise; a name, position or ID not held gives an empty
  // pointer. ItemByID gives the first login with that ID.
  std::shared_ptr<KivLogin> Item(const std::string& loginName) const {
    return members_.Find(loginName);
  }
  std::shared_ptr<KivLogin> operator[](const std::string& loginName) const {
    return Item(loginName);
  }
  std::shared_ptr<KivLogin> ItemByIndex(std::int32_t index) const { return members_.At(index); }
  std::shared_ptr<KivLogin> ItemByID(std::int32_t id) const;
  // Empties the list, then loads the users and then the groups from the
  // server (a group named like a held login is dropped). Without a
  // connection the list stays empty and the result is true. A failed
  // exchange raises kivErrUnableToLoadLogins (source "KivClient.KivLogins");
  // logins added before it stay.
  bool Refresh();
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  friend class detail::LoginAccess;
  friend class detail::SecurityTestAccess;
  static std::shared_ptr<KivLogins> New();
  void SetConnection(const std::shared_ptr<KivConnection>& connection) { connection_ = connection; }
  std::shared_ptr<KivConnection> GetConnection() const { return connection_.lock(); }
  // Empty pointer, and nothing added, when the name is already held.
  std::shared_ptr<KivLogin> AddLogin(std::int32_t id, std::string name, std::string description,
                                     bool isGroup);
  bool RemoveLogin(const std::string& name) { return members_.Remove(name); }
  void Clear() { members_.Clear(); }
  void LoadKind(std::int32_t elementType, bool isGroup);

  detail::KeyedList<KivLogin> members_;
  std::weak_ptr<KivConnection> connection_;
};

class KIV_API KivPermission : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivPermission(Token) {}
  const std::shared_ptr<KivLogin>& Login() const { return login_; }
  kivAccessFlags Privilege() const { return privilege_; }
  // Stores a different value and marks the permission edited.
  void Privilege(std::int32_t value);

 private:
  friend class KivPermissions;
  friend class detail::SecurityTestAccess;
  void SetLogin(std::shared_ptr<KivLogin> login) { login_ = std::move(login); }
  bool GetEdited() const { return edited_; }
  void SetEdited(bool flag) { edited_ = flag; }
  bool GetAdded() const { return added_; }
  void SetAdded(bool flag) { added_ = flag; }

  std::shared_ptr<KivLogin> login_;
  kivAccessFlags privilege_ = kivAccessDenied;
  bool edited_ = false;
  bool added_ = false;
};

class KIV_API KivPermissions : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivPermissions(Token) {}
  using const_iterator = detail::KeyedList<KivPermission>::const_iterator;

  std::int32_t Count() const { return members_.Count(); }
  // A text finds the permission of that login name, a number the one at
  // that position; never raises.
  std::shared_ptr<KivPermission> Item(const Variant& key) const { return members_.Lookup(key); }
  std::shared_ptr<KivPermission> operator[](const Variant& key) const { return Item(key); }
  // Adds an unsaved permission for the login of that name (or ID) in the
  // connection's logins, keyed by the name as the logins give it. Empty
  // pointer, and nothing changed, when there is no connection, no such
  // login, or the login already has a permission here. Never raises.
  std::shared_ptr<KivPermission> Add(const std::string& loginName, std::int32_t access);
  std::shared_ptr<KivPermission> AddByID(std::int32_t loginId, std::int32_t privilege);
  // Removes the permission of that login name; a permission that came from
  // or went to the server leaves the name, exactly as passed, in the
  // removed-logins list. False when there is none.
  bool Remove(const std::string& loginName);
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  friend class detail::PermissionAccess;
  friend class detail::SecurityTestAccess;
  static std::shared_ptr<KivPermissions> New();
  void SetConnection(const std::shared_ptr<KivConnection>& connection) { connection_ = connection; }
  // A permission from the server: added through AddByID, neither added nor
  // edited.
  std::shared_ptr<KivPermission> AddLoaded(std::int32_t loginId, std::int32_t privilege);
  // Removes the members; the removed-logins list stays.
  void Clear() { members_.Clear(); }
  std::vector<std::string>& GetRemovedLogins() { return removedLogins_; }
  bool AnyEdited() const;
  void SetAllEdited(bool flag);
  bool AnyAdded() const;
  void SetAllAdded(bool flag);
  std::shared_ptr<KivPermission> AddFor(const std::shared_ptr<KivLogin>& login,
                                        std::int32_t access);

  detail::KeyedList<KivPermission> members_;
  std::weak_ptr<KivConnection> connection_;
  std::vector<std::string> removedLogins_;
};

}  // namespace kiv
