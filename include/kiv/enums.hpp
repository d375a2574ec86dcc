// The public enumerations and the library's error numbers.
#pragma once

#include <cstdint>

#include "kiv/export.hpp"

namespace kiv {

// The enumerations are unscoped with a fixed 32-bit base, so their names all share namespace kiv
// and any std::int32_t can be cast to them, even one that matches no enumerator.
enum kivDataFmt : std::int32_t {
  kivFormatUnknown = 0,
  kivFormatSingleValue = 1,
  kivFormatMultiValue = 2,
  kivFormatADORS = 3,
  kivFormatTimeSeries = 4,
  kivFormatTesselAlarm = 5,
  kivFormatCrystalReport = 6,
  kivFormatURL = 7,
};

// KivParameter::SetDataType casts a raw number to this type without a range check, so a switch
// over it needs a default branch.
enum kivDataType : std::int32_t {
  kivTypeUnknown = 0,
  kivTypeLong = 1,
  kivTypeInteger = 2,
  kivTypeByte = 3,
  kivTypeBoolean = 4,
  kivTypeObject = 5,
  kivTypeDouble = 6,
  kivTypeSingle = 7,
  kivTypeString = 8,
  kivTypeCurrency = 9,
  kivTypeDate = 10,
  kivTypeTime = 11,
  kivTypeVariant = 12,
  kivTypeDateTime = 13,
  kivTypeDuration = 14,
};

// The values don't follow the order of a connection's life (Connecting is 3, Connected is 2), so
// test for equality, not with < or >.
enum kivState : std::int32_t {
  kivStateDisconnected = 0,
  kivStateDisconnecting = 1,
  kivStateConnected = 2,
  kivStateConnecting = 3,
  kivStateError = 4,
};

// Shares the kivType prefix with kivDataType; a name used in both would not compile.
enum kivElementType : std::int32_t {
  kivTypeItem = 0,
  kivTypeAttribute = 1,
  kivTypeParameter = 2,
  kivTypeAttributeProperty = 3,
  kivTypeItemProperty = 4,
  kivTypeLoginGroup = 5,
  kivTypeLoginUser = 6,
  kivTypeItemPermission = 7,
  kivTypeAttributePermission = 8,
};

// Single bits, combined with OR.
enum kivAccessFlags : std::int32_t {
  kivAccessDenied = 0,
  kivAccessView = 1,
  kivAccessDataRead = 2,
  kivAccessDataWrite = 4,
  kivAccessModify = 8,
  kivAccessAdmin = 16,
  // 1 + 2 + 4 + 8 + 16; IsFlagSet(2, kivAccessFull) is already true, so testing for full access
  // needs an equality comparison.
  kivAccessFull = 31,
};

enum AttribDspAsConstants : std::int32_t {
  AttributeName = 0,
  AttributeID = 1,
};

// Base of application-defined error numbers plus an index from 1 to 14.
enum kivError : std::int32_t {
  kivErrUnableToLoadItems = -2147221503,
  kivErrUnableToLoadAttribs = -2147221502,
  kivErrUnableToLoadProps = -2147221501,
  kivErrUnableToLoadParams = -2147221500,
  kivErrUnableToRefresh = -2147221499,
  kivErrUnableToSave = -2147221498,
  kivErrElementReadOnly = -2147221497,
  kivErrBadConnectionStr = -2147221496,
  kivErrUnableToDeleteItem = -2147221495,
  kivErrDataRequestFailed = -2147221494,
  kivErrUnableToLoadLogins = -2147221493,
  kivErrNotConnected = -2147221492,
  kivErrUnableToLoadPerms = -2147221491,
  kivErrDataWriteFailed = -2147221490,
  kivErrSubscriptionFailed = -2147221489,
};

// Publishes the enumerations together with the classes; has no members.
class KIV_API KivEnums {};

}  // namespace kiv
