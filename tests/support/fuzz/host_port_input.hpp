// An untrusted machine name through the transports' reader. An accepted name
// yields a host of name or IPv6 characters only and a port from 1 to 65535,
// so that its URL is "http://", the host, ":" and the port and nothing more;
// "host:port" written back reads the same.
#pragma once

#include <string>
#include <string_view>

#include "support/fuzz/fuzz_check.hpp"
#include "transport/host_port.hpp"

namespace kiv::fuzz {

inline void HostPortInput(std::string_view text) {
  const auto isHostChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
  };
  for (const int defaultPort : {8417, 80}) {
    const auto parsed = transport::ParseHostPort(text, defaultPort);
    if (!parsed) continue;
    Check(!parsed->host.empty() && parsed->port >= 1 && parsed->port <= 65535, "host or port");
    for (const char c : parsed->host) Check(isHostChar(c), "character of the host");
    const bool bracketed = parsed->host.front() == '[';
    Check(bracketed == (parsed->host.back() == ']'), "brackets");
    if (!bracketed) Check(parsed->host.find_first_of(":[]") == std::string::npos, "plain host");
    const std::string written = parsed->host + ":" + std::to_string(parsed->port);
    Check(parsed->Url("/rpc") == "http://" + written + "/rpc", "URL");
    const auto again = transport::ParseHostPort(written, 1);
    Check(again && again->host == parsed->host && again->port == parsed->port, "read again");
  }
}

}  // namespace kiv::fuzz
