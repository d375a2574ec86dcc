// The attributes of an item.
//
// KivAttribute is one named, typed data point of an item, with three lazily
// loaded collections (parameters, properties, permissions), data writes and
// a configuration save. KivAttributes holds the attributes of one item in
// order, without keys (found by ID), creates new attributes derived from an
// existing one and records deletions until the item is saved.
//
// Ownership: the item's KivAttributes owns its attributes; an attribute owns
// its three collections. The parent item and the connection are weak links.
//
// Errors (kiv::Error): Parameters and Properties raise kivErrUnableToLoadParams
// / kivErrUnableToLoadProps when the connection holds no service object; Save raises
// kivErrUnableToSave; CreateNew under a read-only item raises
// kivErrElementReadOnly. Everything else reports failure by its result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/enums.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/parameters.hpp"
#include "kiv/recordset.hpp"
#include "kiv/security.hpp"
#include "kiv/variant.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/), and the
// tests' (tests/support).
class AttributeAccess;
class AttributeLoadAccess;
class AttributeTestAccess;
}  // namespace detail

class KivConnection;
class KivItem;
class KivDataParameters;

class KIV_API KivAttribute : public Object, public std::enable_shared_from_this<KivAttribute> {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivAttribute(Token);
  kivAccessFlags AccessType() const { return accessType_; }
  // Storing the base attribute's ID never marks the attribute edited.
  std::int32_t BaseAttributeID() const { return baseAttributeId_; }
  void BaseAttributeID(std::int32_t value) { baseAttributeId_ = value; }
  kivDataFmt DataFormat() const { return dataFormat_; }
  kivDataType DataType() const { return dataType_; }
  // Storing a text that differs (letter case included) marks it edited.
  const std::string& Description() const { return description_; }
  void Description(const std::string& text);
  // IsNew, the attribute's own changes, or (when loaded) any edited
  // parameter or edited or added permission.
  bool IsEdited() const;
  std::int32_t Icon() const { return icon_; }
  std::int32_t ID() const { return id_; }
  bool IsNew() const { return isNew_; }
  // Storing the name never marks the attribute edited.
  const std::string& Name() const { return name_; }
  void Name(const std::string& text) { name_ = text; }
  // The parent item's path and name, fixed when the attribute was built.
  const std::string& Path() const { return path_; }
  // Loads the parameters on first use. Raises kivErrUnableToLoadParams
  // "Could not load attribute parameters", composed with the inner error,
  // when the connection holds no service object. Without a connection, or
  // when the exchange fails, the load is silent: the current collection
  // comes back and the next access tries again.
  std::shared_ptr<KivParameters> Parameters();
  std::shared_ptr<KivItem> ParentItem() const { return parentItem_.lock(); }
  // Loads the permissions on first use; never raises.
  std::shared_ptr<KivPermissions> Permissions();
  // Loads the properties on first use, as Parameters does
  // (kivErrUnableToLoadProps).
  std::shared_ptr<KivProperties> Properties();
  // Requests data for this attribute alone through the connection's
  // DataRequest: one request sharing oRequestParameters, or with copies of
  // the attribute's parameters when none is given. The result table (the
  // request's, or the combined one that a time series gets) when the
  // request returned true, else an empty pointer. Errors of DataRequest
  // pass through; without a connection: error 91 (object not set), and no
  // event.
  RecordsetPtr RequestData(const std::shared_ptr<KivDataParameters>& oRequestParameters = {});
  // Sends the attribute, its parameters and permissions; true when the
  // server saved it. Raises kivErrUnableToSave when a permission deletion or
  // the save exchange fails (also without a connection).
  bool Save();
  // The connection's DataWrite for this attribute; its errors pass through.
  // Without a connection: error 91 (object not set), and no event.
  bool WriteData(const Variant& data);
  // Caller-chosen alias, used as the column name of data requests.
  const std::string& PreferredName() const { return preferredName_; }
  void PreferredName(const std::string& text) { preferredName_ = text; }

 private:
  friend class KivAttributes;
  friend class detail::AttributeAccess;
  friend class detail::AttributeLoadAccess;
  friend class detail::AttributeTestAccess;
  static std::shared_ptr<KivAttribute> New();

  void SetAccessType(std::int32_t value) { accessType_ = static_cast<kivAccessFlags>(value); }
  void SetDataFormat(std::int32_t value) { dataFormat_ = static_cast<kivDataFmt>(value); }
  void SetDataType(std::int32_t value) { dataType_ = static_cast<kivDataType>(value); }
  void ClearChangeFlags(bool flag);
  void SetConnection(const std::shared_ptr<KivConnection>& connection);
  std::shared_ptr<KivConnection> GetConnection() const { return connection_.lock(); }
  void SetIcon(std::int32_t value);
  void SetID(std::int32_t value) { id_ = value; }
  void SetIsNew(bool flag) { isNew_ = flag; }
  void SetPath(std::string text) { path_ = std::move(text); }
  void SetParameters(std::shared_ptr<KivParameters> collection);
  bool LoadParameters();
  void SetParentItem(const std::shared_ptr<KivItem>& item) { parentItem_ = item; }
  void SetPermissions(std::shared_ptr<KivPermissions> collection);
  bool LoadPermissions();
  void SetProperties(std::shared_ptr<KivProperties> collection);
  const std::string& GetSource() const { return source_; }
  void SetSource(std::string text) { source_ = std::move(text); }
  bool LoadProperties();

  kivAccessFlags accessType_ = kivAccessDenied;
  std::string name_;
  std::int32_t id_ = 0;
  std::int32_t baseAttributeId_ = 0;
  std::string description_;
  kivDataFmt dataFormat_ = kivFormatUnknown;
  kivDataType dataType_ = kivTypeUnknown;
  std::int32_t icon_ = 0;
  std::shared_ptr<KivParameters> parameters_;
  std::weak_ptr<KivItem> parentItem_;
  std::string path_;
  std::shared_ptr<KivPermissions> permissions_;
  std::shared_ptr<KivProperties> properties_;
  std::string source_;
  std::string preferredName_;
  bool isNew_ = false;
  bool parametersLoaded_ = false;
  bool permissionsLoaded_ = false;
  std::weak_ptr<KivConnection> connection_;
  bool propertiesLoaded_ = false;
  bool edited_ = false;
};

class KIV_API KivAttributes : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivAttributes(Token) {}
  using const_iterator = std::vector<std::shared_ptr<KivAttribute>>::const_iterator;

  std::int32_t Count() const { return static_cast<std::int32_t>(members_.size()); }
  // ItemByID of the key converted to a whole number; a key that does not
  // convert raises the conversion error.
  std::shared_ptr<KivAttribute> Item(const Variant& key) const;
  std::shared_ptr<KivAttribute> operator[](const Variant& key) const { return Item(key); }
  // The member at that 1-based position, or an empty pointer.
  std::shared_ptr<KivAttribute> ItemByIndex(std::int32_t index) const;
  // The first member with that ID, or an empty pointer.
  std::shared_ptr<KivAttribute> ItemByID(std::int32_t id) const;
  // Appends a new, unsaved attribute of parentItem derived from
  // baseAttribute (its ID, name and description unless given, format, type,
  // icon, source, parameters, permissions and properties; modify and admin
  // rights added; the current user gets at least view rights). Nothing is
  // sent. Raises kivErrElementReadOnly under a read-only item; any other
  // failure gives an empty pointer and appends nothing.
  std::shared_ptr<KivAttribute> CreateNew(const std::shared_ptr<KivAttribute>& baseAttribute,
                                          const std::shared_ptr<KivItem>& parentItem,
                                          const std::string& name = {},
                                          const std::string& description = {});
  // Removes the first member with that ID; a saved one leaves its ID in the
  // pending deletions that the item save sends. False when there is none.
  bool Delete(std::int32_t id);
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  friend class detail::AttributeAccess;
  friend class detail::AttributeLoadAccess;
  static std::shared_ptr<KivAttributes> New();
  std::shared_ptr<KivAttribute> AddWithID(std::int32_t id);
  std::vector<std::int32_t>& GetPendingDeletions() { return pendingDeletions_; }
  void SetPendingDeletions(std::vector<std::int32_t> list) { pendingDeletions_ = std::move(list); }
  void Clear();
  bool HasChanges() const;

  std::vector<std::shared_ptr<KivAttribute>> members_;
  std::vector<std::int32_t> pendingDeletions_;
};

}  // namespace kiv
