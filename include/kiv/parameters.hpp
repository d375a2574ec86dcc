// Parameters and properties of elements.
//
// KivParameter is one request parameter of an attribute (also used by data
// requests); KivParameters holds an attribute's parameters by name. Changes to
// a parameter's Value are tracked, so an attribute knows it must be saved.
// KivProperty / KivProperties hold an element's metadata; their changes are
// not tracked and never sent to the server.
//
// Keys are the names and compare without regard to letter case; positions
// are 1-based; a missing name or position gives an empty pointer. Only the
// library adds members (callers create KivParameter and KivParameters, but a
// caller-made collection stays empty).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kiv/detail/keyed_list.hpp"
#include "kiv/enums.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/variant.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/).
class ParameterAccess;
class RequestParameterAccess;
class ParameterTestAccess;
}  // namespace detail

class KIV_API KivParameter : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made through Create() (Token is private).
  explicit KivParameter(Token) {}
  // A parameter with an empty name, data type 0, index 0 and an Empty value.
  static std::shared_ptr<KivParameter> Create();

  kivDataType DataType() const { return dataType_; }
  // Storing the index never marks the parameter edited.
  std::int32_t Index() const { return index_; }
  void Index(std::int32_t value) { index_ = value; }
  const std::string& Name() const { return name_; }
  // An object value is returned as the same object reference.
  const Variant& Value() const { return value_; }
  // Stores value and marks the parameter edited, unless neither side is an
  // object and the two compare equal (a comparison with Null counts as
  // equal, so Null never replaces a value and nothing replaces a stored
  // Null). A comparison that cannot be made raises its error and leaves the
  // value unchanged.
  void Value(const Variant& value);

 private:
  friend class KivParameters;
  friend class detail::ParameterAccess;
  friend class detail::RequestParameterAccess;
  friend class detail::ParameterTestAccess;
  void SetDataType(std::int32_t value) { dataType_ = static_cast<kivDataType>(value); }
  void SetName(std::string text) { name_ = std::move(text); }
  bool GetEdited() const { return edited_; }
  void SetEdited(bool flag) { edited_ = flag; }

  kivDataType dataType_ = kivTypeUnknown;
  std::string name_;
  Variant value_;
  std::int32_t index_ = 0;
  bool edited_ = false;
};

class KIV_API KivParameters : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made through Create() (Token is private).
  explicit KivParameters(Token) {}
  using const_iterator = detail::KeyedList<KivParameter>::const_iterator;

  static std::shared_ptr<KivParameters> Create();

  std::int32_t Count() const { return members_.Count(); }
  // A text finds the parameter of that name, a number the one at that
  // position; never raises.
  std::shared_ptr<KivParameter> Item(const Variant& key) const { return members_.Lookup(key); }
  std::shared_ptr<KivParameter> operator[](const Variant& key) const { return Item(key); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  friend class detail::ParameterAccess;
  friend class detail::ParameterTestAccess;
  // Appends a parameter (value set through the public setter, so a non-empty
  // text marks it edited); empty pointer when the name is already held.
  std::shared_ptr<KivParameter> AddLoaded(std::string name, std::int32_t dataType,
                                          std::int32_t index, std::string value);
  bool AnyEdited() const;
  void SetAllEdited(bool flag);

  detail::KeyedList<KivParameter> members_;
};

class KIV_API KivProperty : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivProperty(Token) {}
  const std::string& Name() const { return name_; }
  const Variant& Value() const { return value_; }
  void Value(const Variant& value) { value_ = value; }

 private:
  friend class KivProperties;
  friend class detail::ParameterTestAccess;
  void SetName(std::string text) { name_ = std::move(text); }

  std::string name_;
  Variant value_;
};

class KIV_API KivProperties : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivProperties(Token) {}
  using const_iterator = detail::KeyedList<KivProperty>::const_iterator;

  std::int32_t Count() const { return members_.Count(); }
  std::shared_ptr<KivProperty> Item(const Variant& key) const { return members_.Lookup(key); }
  std::shared_ptr<KivProperty> operator[](const Variant& key) const { return Item(key); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  friend class detail::ParameterAccess;
  friend class detail::ParameterTestAccess;
  static std::shared_ptr<KivProperties> New();
  // Appends a property; empty pointer when the name is already held.
  std::shared_ptr<KivProperty> AddLoaded(std::string name, const Variant& value);
  void Clear() { members_.Clear(); }

  detail::KeyedList<KivProperty> members_;
};

}  // namespace kiv
