// The errors the reference portal raises. Every error carries the source
// "KivPortal.KivData", one of the numbers below and a description that never
// contains a connection string, a password or a password hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::portal {

inline constexpr std::string_view kPortalSource = "KivPortal.KivData";

// Application-defined numbers: 0x80040201 upwards, apart from the client
// library's own 0x80040001 .. 0x8004000E.
namespace PortalError {
// The connection string is not four comma-separated fields.
inline constexpr std::int32_t kBadConnectionString = -2147220991;  // 0x80040201
// Unknown login, wrong password, a login without password, or integrated
// security where it is not allowed.
inline constexpr std::int32_t kLoginFailed = -2147220990;  // 0x80040202
// The login lacks the right the operation needs.
inline constexpr std::int32_t kAccessDenied = -2147220989;  // 0x80040203
// The server/database name is not valid or no such database is registered.
inline constexpr std::int32_t kUnknownDatabase = -2147220988;  // 0x80040204
// An argument, a list entry or a request parameter is not valid.
inline constexpr std::int32_t kInvalidArgument = -2147220987;  // 0x80040205
// The element does not exist or is not visible to the login.
inline constexpr std::int32_t kNotFound = -2147220986;  // 0x80040206
// The database failed (busy, full, corrupt, constraint).
inline constexpr std::int32_t kStorage = -2147220985;  // 0x80040207
// A limit of subscriptions or waiting calls (per login or per daemon) is reached.
inline constexpr std::int32_t kLimitReached = -2147220984;  // 0x80040208
// The subscription does not exist (ended, expired, another login's, or the
// daemon restarted).
inline constexpr std::int32_t kNoSubscription = -2147220983;  // 0x80040209
}  // namespace PortalError

[[noreturn]] void RaisePortal(std::int32_t number, std::string description);

}  // namespace kiv::portal
