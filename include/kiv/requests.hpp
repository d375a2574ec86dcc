// Data requests: what a caller assembles before KivConnection::DataRequest
// runs it, and where the results arrive.
//
// KivDataRequests holds one KivDataRequest per attribute (key "I" followed by
// the attribute's ID), the choice whether the service combines the results
// into one table (Combine) and how result columns are named
// (AttributeDisplayAs). KivDataRequest names the attribute, carries its
// KivDataParameters and receives its own table when the results are not
// combined. KivDataParameters holds KivParameter objects by name.
//
// Collections keep insertion order; keys compare without regard to letter
// case; positions are 1-based; a missing key or position gives an empty
// pointer. No member raises, except KivDataRequest::AttributeID without an
// attribute (error 91).
//
// Ownership: the caller owns the collection; the collection owns its
// requests; a request shares its attribute with the caller (the attribute's
// links back to its item and connection are weak) and may share its
// parameter set with the caller. Result tables are plain shared references
// that every data request replaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kiv/detail/keyed_list.hpp"
#include "kiv/enums.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/parameters.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

class KivAttribute;

class KIV_API KivDataParameters : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made through Create() (Token is private).
  explicit KivDataParameters(Token) {}
  using const_iterator = detail::KeyedList<KivParameter>::const_iterator;

  static std::shared_ptr<KivDataParameters> Create();

  std::int32_t Count() const { return members_.Count(); }
  // A text finds the parameter of that name, a number the one at that
  // position; never raises.
  std::shared_ptr<KivParameter> Item(const Variant& Key) const { return members_.Lookup(Key); }
  std::shared_ptr<KivParameter> operator[](const Variant& Key) const { return Item(Key); }
  // Appends a new parameter with that name, value, data type and, unless -1,
  // index. The value is always stored, also one equal to Empty such as 0 or
  // False. Any failure (a name already held, a value the parameter's Value
  // setter refuses) adds nothing and gives an empty pointer.
  std::shared_ptr<KivParameter> Add(const std::string& Name, const Variant& Value,
                                    kivDataType DataType, std::int32_t Index = -1);
  // Removes every parameter; returns Empty.
  Variant Clear();
  // True when a parameter of that name was removed.
  bool Remove(const std::string& Name) { return members_.Remove(Name); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

 private:
  detail::KeyedList<KivParameter> members_;
};

class KIV_API KivDataRequest : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made through Create() (Token is private).
  explicit KivDataRequest(Token);
  // A request without an attribute; only KivDataRequests::Add makes
  // requests that a data request can use.
  static std::shared_ptr<KivDataRequest> Create();

  // The attribute's ID, read at each call; error 91 without an attribute.
  std::int32_t AttributeID() const;
  const std::shared_ptr<KivAttribute>& Attrib() const { return attrib_; }
  const RecordsetPtr& Data() const { return data_; }
  void Data(RecordsetPtr table) { data_ = std::move(table); }
  // A new empty set unless replaced; may be shared with the caller. An
  // empty pointer counts as a set without parameters.
  const std::shared_ptr<KivDataParameters>& Parameters() const { return parameters_; }
  void Parameters(std::shared_ptr<KivDataParameters> parameters) {
    parameters_ = std::move(parameters);
  }

 private:
  // KivDataRequests::Add links the request to its attribute.
  friend class KivDataRequests;
  void SetAttrib(std::shared_ptr<KivAttribute> attribute) { attrib_ = std::move(attribute); }

  std::shared_ptr<KivAttribute> attrib_;
  RecordsetPtr data_;
  std::shared_ptr<KivDataParameters> parameters_;
};

class KIV_API KivDataRequests : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made through Create() (Token is private).
  explicit KivDataRequests(Token) {}
  using const_iterator = detail::KeyedList<KivDataRequest>::const_iterator;

  static std::shared_ptr<KivDataRequests> Create();

  // True: the service returns one table for all requests, kept in Data.
  // KivConnection::DataRequest decides it again for time series.
  bool Combine() const { return combine_; }
  void Combine(bool value) { combine_ = value; }
  std::int32_t Count() const { return requests_.Count(); }
  // The combined result; cleared at the start of every data request.
  const RecordsetPtr& Data() const { return data_; }
  void Data(RecordsetPtr table) { data_ = std::move(table); }
  // AttributeName names result columns after the attributes' preferred
  // names; any other value after their IDs. Any value is stored.
  AttribDspAsConstants AttributeDisplayAs() const { return attributeDisplayAs_; }
  void AttributeDisplayAs(AttribDspAsConstants value) { attributeDisplayAs_ = value; }
  // The request for that attribute, or an empty pointer.
  std::shared_ptr<KivDataRequest> Item(std::int32_t AttributeID) const;
  std::shared_ptr<KivDataRequest> operator[](std::int32_t AttributeID) const {
    return Item(AttributeID);
  }
  // The request at that 1-based position, or an empty pointer.
  std::shared_ptr<KivDataRequest> ItemByIndex(std::int32_t Index) const {
    return requests_.At(Index);
  }
  // Appends a request for Attrib. Without oParameters the request gets
  // copies of the attribute's parameters (name, value, data type, index;
  // reading them may load them from the service); with oParameters it
  // shares that very set. Any failure (no attribute, a second request for
  // the same attribute, parameters that fail to load) adds nothing and
  // gives an empty pointer; nothing is raised.
  std::shared_ptr<KivDataRequest> Add(const std::shared_ptr<KivAttribute>& Attrib,
                                      const std::shared_ptr<KivDataParameters>& oParameters = {});
  // True when the request for that attribute was removed.
  bool Remove(std::int32_t AttributeID);
  // Removes every request; Data, Combine and AttributeDisplayAs stay.
  // Returns Empty.
  Variant Clear();
  const_iterator begin() const { return requests_.begin(); }
  const_iterator end() const { return requests_.end(); }

 private:
  detail::KeyedList<KivDataRequest> requests_;
  bool combine_ = false;
  RecordsetPtr data_;
  AttribDspAsConstants attributeDisplayAs_ = AttributeName;
};

using KivDataRequestsPtr = std::shared_ptr<KivDataRequests>;

// The text KivConnection::DataRequest sends for a request parameter: the
// value of an "=" expression, a date (also one an expression gives) converted
// from local time to UTC date-time text, anything else as text (Empty as the
// empty text). daylight is the flag one build carries from parameter to
// parameter, false at its start: an ENDDATETIME value's daylight marker
// (" DST", " D", " Daylight Saving Time") is removed and sets it, and it
// settles the hour that repeats when daylight-saving time ends for every
// date converted while it stands. For applications that resolve parameters
// before a request runs in another zone. A value without a text form (an
// array, an object) gives the empty text.
KIV_API std::string RequestParameterText(const KivParameter& parameter, bool& daylight);

}  // namespace kiv
