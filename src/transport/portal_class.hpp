// The one class the transports can create remotely.
#pragma once

#include <string_view>

namespace kiv::transport {

// True for "KivPortal.KivData", without regard to letter case.
bool IsPortalClass(std::string_view progId);
// Raises 463 "Class not registered on local machine" with source unless
// progId is the portal class.
void RequirePortalClass(std::string_view progId, std::string_view source);

}  // namespace kiv::transport
