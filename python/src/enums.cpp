// The library's enumerations: each as an IntEnum-like class, with its
// constants also at module level (kivclient.kivStateConnected).
#include "kiv/enums.hpp"

#include "bind.hpp"

namespace kivpy {

// Registers the library's enumerations with pybind11, so that bound functions can take and return
// named constants. The values are listed by hand, and a constant missing from its list has no name
// in Python. export_values() copies the names into the module, where all the enumerations share
// one namespace. The int conversions come last because pybind11 must already know the type they
// lead to. For the same reason this has to run before a binding uses one of these constants as a
// default argument.
void BindEnums(py::module_& m) {
  py::enum_<kiv::kivDataFmt>(m, "kivDataFmt", py::arithmetic())
      .value("kivFormatUnknown", kiv::kivFormatUnknown)
      .value("kivFormatSingleValue", kiv::kivFormatSingleValue)
      .value("kivFormatMultiValue", kiv::kivFormatMultiValue)
      .value("kivFormatADORS", kiv::kivFormatADORS)
      .value("kivFormatTimeSeries", kiv::kivFormatTimeSeries)
      .value("kivFormatTesselAlarm", kiv::kivFormatTesselAlarm)
      .value("kivFormatCrystalReport", kiv::kivFormatCrystalReport)
      .value("kivFormatURL", kiv::kivFormatURL)
      .export_values();
  py::enum_<kiv::kivDataType>(m, "kivDataType", py::arithmetic())
      .value("kivTypeUnknown", kiv::kivTypeUnknown)
      .value("kivTypeLong", kiv::kivTypeLong)
      .value("kivTypeInteger", kiv::kivTypeInteger)
      .value("kivTypeByte", kiv::kivTypeByte)
      .value("kivTypeBoolean", kiv::kivTypeBoolean)
      .value("kivTypeObject", kiv::kivTypeObject)
      .value("kivTypeDouble", kiv::kivTypeDouble)
      .value("kivTypeSingle", kiv::kivTypeSingle)
      .value("kivTypeString", kiv::kivTypeString)
      .value("kivTypeCurrency", kiv::kivTypeCurrency)
      .value("kivTypeDate", kiv::kivTypeDate)
      .value("kivTypeTime", kiv::kivTypeTime)
      .value("kivTypeVariant", kiv::kivTypeVariant)
      .value("kivTypeDateTime", kiv::kivTypeDateTime)
      .value("kivTypeDuration", kiv::kivTypeDuration)
      .export_values();
  // py::arithmetic() lets a constant be compared with and ordered against plain ints, so a script
  // may test a state either way.
  py::enum_<kiv::kivState>(m, "kivState", py::arithmetic())
      .value("kivStateDisconnected", kiv::kivStateDisconnected)
      .value("kivStateDisconnecting", kiv::kivStateDisconnecting)
      .value("kivStateConnected", kiv::kivStateConnected)
      .value("kivStateConnecting", kiv::kivStateConnecting)
      .value("kivStateError", kiv::kivStateError)
      .export_values();
  // These names share the kivType prefix with kivDataType and land in the same module. A name used
  // in both would end up as the one exported last, so a new entry must differ from those above.
  py::enum_<kiv::kivElementType>(m, "kivElementType", py::arithmetic())
      .value("kivTypeItem", kiv::kivTypeItem)
      .value("kivTypeAttribute", kiv::kivTypeAttribute)
      .value("kivTypeParameter", kiv::kivTypeParameter)
      .value("kivTypeAttributeProperty", kiv::kivTypeAttributeProperty)
      .value("kivTypeItemProperty", kiv::kivTypeItemProperty)
      .value("kivTypeLoginGroup", kiv::kivTypeLoginGroup)
      .value("kivTypeLoginUser", kiv::kivTypeLoginUser)
      .value("kivTypeItemPermission", kiv::kivTypeItemPermission)
      .value("kivTypeAttributePermission", kiv::kivTypeAttributePermission)
      .export_values();
  // With py::arithmetic() the flags combine with |, & and ^, but the result is a plain int.
  // kivAccessView | kivAccessDataRead therefore fits a kivAccessFlags parameter only through the
  // int conversion registered below.
  py::enum_<kiv::kivAccessFlags>(m, "kivAccessFlags", py::arithmetic())
      .value("kivAccessDenied", kiv::kivAccessDenied)
      .value("kivAccessView", kiv::kivAccessView)
      .value("kivAccessDataRead", kiv::kivAccessDataRead)
      .value("kivAccessDataWrite", kiv::kivAccessDataWrite)
      .value("kivAccessModify", kiv::kivAccessModify)
      .value("kivAccessAdmin", kiv::kivAccessAdmin)
      .value("kivAccessFull", kiv::kivAccessFull)
      .export_values();
  // The names carry no kiv prefix, so they appear in the module simply as AttributeName and
  // AttributeID.
  py::enum_<kiv::AttribDspAsConstants>(m, "AttribDspAsConstants", py::arithmetic())
      .value("AttributeName", kiv::AttributeName)
      .value("AttributeID", kiv::AttributeID)
      .export_values();
  // The Number of a kivclient.Error is a plain int; py::arithmetic() is what lets it be compared
  // directly with these constants.
  py::enum_<kiv::kivError>(m, "kivError", py::arithmetic())
      .value("kivErrUnableToLoadItems", kiv::kivErrUnableToLoadItems)
      .value("kivErrUnableToLoadAttribs", kiv::kivErrUnableToLoadAttribs)
      .value("kivErrUnableToLoadProps", kiv::kivErrUnableToLoadProps)
      .value("kivErrUnableToLoadParams", kiv::kivErrUnableToLoadParams)
      .value("kivErrUnableToRefresh", kiv::kivErrUnableToRefresh)
      .value("kivErrUnableToSave", kiv::kivErrUnableToSave)
      .value("kivErrElementReadOnly", kiv::kivErrElementReadOnly)
      .value("kivErrBadConnectionStr", kiv::kivErrBadConnectionStr)
      .value("kivErrUnableToDeleteItem", kiv::kivErrUnableToDeleteItem)
      .value("kivErrDataRequestFailed", kiv::kivErrDataRequestFailed)
      .value("kivErrUnableToLoadLogins", kiv::kivErrUnableToLoadLogins)
      .value("kivErrNotConnected", kiv::kivErrNotConnected)
      .value("kivErrUnableToLoadPerms", kiv::kivErrUnableToLoadPerms)
      .value("kivErrDataWriteFailed", kiv::kivErrDataWriteFailed)
      .value("kivErrSubscriptionFailed", kiv::kivErrSubscriptionFailed)
      .export_values();
  // Plain ints are accepted wherever an enumeration is expected.
  py::implicitly_convertible<int, kiv::kivDataFmt>();
  // pybind11 first tries every overload without conversions, so one that takes an int wins over
  // one that takes the enumeration. The conversion calls the enumeration's constructor, which
  // checks no range: an unlisted number passes. A float or a str is not converted.
  py::implicitly_convertible<int, kiv::kivDataType>();
  py::implicitly_convertible<int, kiv::kivState>();
  py::implicitly_convertible<int, kiv::kivAccessFlags>();
  py::implicitly_convertible<int, kiv::AttribDspAsConstants>();
}

}  // namespace kivpy
