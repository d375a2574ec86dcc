// The network name of the computer the library runs on.
#pragma once

#include <string>

namespace kiv::detail {

// The host name the system reports (gethostname), or the empty text when it
// cannot be read.
std::string NetworkName();

}  // namespace kiv::detail
