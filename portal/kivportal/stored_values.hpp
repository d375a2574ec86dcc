// Single values as the portal stores them: one canonical text per data type,
// so that a value reads back the same whatever the writer's locale.
//
//   Long, Integer, Byte     decimal whole number within the type's range
//   Double, Single,         a number; "." or a single "," as the decimal
//   Currency                separator; stored with "."
//   Boolean                 "True"/"False" (any case), "1"/"0", "-1"
//   Date, Time, DateTime    UTC "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-dd"
//   others                  the text as given, at most kMaxStoredTextLength
//                           characters (what the value column of a
//                           DataRequest answer holds)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/variant.hpp"

namespace kiv::portal {

// Characters of a text value; also the size of its value column.
inline constexpr std::int32_t kMaxStoredTextLength = 1024;

// The canonical text, or nullopt with a reason in error.
std::optional<std::string> NormaliseValue(std::int32_t dataType, std::string_view text,
                                          std::string& error);
// The Recordset type code of a value column for the data type.
std::int32_t ValueColumnType(std::int32_t dataType);
// A stored canonical text as a value of ValueColumnType.
Variant TypedValue(std::int32_t dataType, const std::string& stored);

}  // namespace kiv::portal
