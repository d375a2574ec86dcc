/*
 * Builds the requests for a data exchange and keeps them under keys made from their attribute IDs,
 * each request with its own parameter list. Adding a request links it to its attribute and either
 * takes the caller's parameters or copies the attribute's. Both Add methods report failure as a
 * null pointer, absorbing exceptions, so callers must test the result.
 */
#include <string>

#include "kiv/attributes.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "model/elements/request_parameter_access.hpp"
#include "model/requests/request_key.hpp"

namespace kiv {

using detail::RequestKey;

std::shared_ptr<KivDataParameters> KivDataParameters::Create() {
  return std::make_shared<KivDataParameters>(KivDataParameters::Token{});
}

std::shared_ptr<KivParameter> KivDataParameters::Add(const std::string& Name, const Variant& Value,
                                                     kivDataType DataType, std::int32_t Index) {
  try {
    auto parameter = KivParameter::Create();
    detail::RequestParameterAccess::SetName(*parameter, Name);
    // The setter refuses what it cannot compare; the value is stored even
    // where it compares equal to the new parameter's Empty.
    parameter->Value(Value);
    detail::RequestParameterAccess::SetRawValue(*parameter, Value);
    detail::RequestParameterAccess::SetEdited(*parameter, true);
    detail::RequestParameterAccess::SetDataType(*parameter, DataType);
    // An Index of -1 leaves the new parameter's index as Create made it.
    if (Index != -1) parameter->Index(Index);
    if (!members_.Add(Name, parameter)) return nullptr;
    return parameter;
  } catch (...) {
    return nullptr;
  }
}

Variant KivDataParameters::Clear() {
  members_.Clear();
  return Variant();
}

std::shared_ptr<KivDataRequest> KivDataRequest::Create() {
  return std::make_shared<KivDataRequest>(KivDataRequest::Token{});
}

KivDataRequest::KivDataRequest(Token) : parameters_(KivDataParameters::Create()) {}

std::int32_t KivDataRequest::AttributeID() const {
  // BuildRequestTable catches this error and leaves the ID and alias cells Null, while
  // DistributeResults skips the request.
  if (!attrib_) RaisePlatformError(ErrorNumber::kObjectNotSet);
  return attrib_->ID();
}

std::shared_ptr<KivDataRequests> KivDataRequests::Create() {
  return std::make_shared<KivDataRequests>(KivDataRequests::Token{});
}

std::shared_ptr<KivDataRequest> KivDataRequests::Item(std::int32_t AttributeID) const {
  // ID 1234 is looked up as "I1234"; Find, Add and Remove must all go through RequestKey, or
  // entries would not be found again.
  return requests_.Find(RequestKey(AttributeID));
}

std::shared_ptr<KivDataRequest> KivDataRequests::Add(
    const std::shared_ptr<KivAttribute>& Attrib,
    const std::shared_ptr<KivDataParameters>& oParameters) {
  try {
    if (!Attrib) return nullptr;
    auto request = KivDataRequest::Create();
    request->SetAttrib(Attrib);
    if (oParameters) {
      request->Parameters(oParameters);
    } else {
      const auto& copies = request->Parameters();
      for (const auto& parameter : *Attrib->Parameters()) {
        // Add makes a new parameter object, so renaming or setting it on the request does not
        // touch the attribute's own. A null result is not tested: that parameter is left out and
        // the request still goes in.
        copies->Add(parameter->Name(), parameter->Value(), parameter->DataType(),
                    parameter->Index());
      }
    }
    // The request joins the collection last, so an exception while its parameters are filled
    // leaves no half-built entry behind.
    if (!requests_.Add(RequestKey(Attrib->ID()), request)) return nullptr;
    return request;
  } catch (...) {
    return nullptr;
  }
}

bool KivDataRequests::Remove(std::int32_t AttributeID) {
  return requests_.Remove(RequestKey(AttributeID));
}

Variant KivDataRequests::Clear() {
  requests_.Clear();
  return Variant();
}

}  // namespace kiv
