// The portal address given with --server, checked and put in the form the
// connection takes.
#pragma once

#include <string>

namespace kiv::cli {

// The accepted forms, for messages.
inline constexpr const char* kServerForms =
    "HOST, HOST:PORT, http://HOST[:PORT][/] or https://HOST[:PORT][/]";

// "host:port" for host, host:port and http://host[:port][/];
// "https://host:port" for https://host[:port][/] (scheme in any letter case,
// port 8417 unless given). Raises Failure with kExitUsage for anything else.
std::string ServerAddress(const std::string& text);

}  // namespace kiv::cli
