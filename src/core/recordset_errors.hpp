// Errors of the Recordset: each raises kiv::Error with source "Recordset" and
// the table's standard text for its number.
#pragma once

#include <cstdint>

namespace kiv::detail {

inline constexpr std::int32_t kRsInvalidArgument = 3001;
inline constexpr std::int32_t kRsNoCurrentRecord = 3021;
inline constexpr std::int32_t kRsItemNotFound = 3265;
inline constexpr std::int32_t kRsClosed = 3704;
inline constexpr std::int32_t kRsOpen = 3705;
inline constexpr std::int32_t kRsValueDoesNotFit = -2147217887;  // 0x80040E21

[[noreturn]] void RaiseRecordsetError(std::int32_t number);

}  // namespace kiv::detail
