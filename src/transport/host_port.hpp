// Machine names and HTTP addresses as the transports accept them: "host" or "host:port", where
// host is a DNS name or IPv4 address (letters, digits, '.', '-', '_') or an
// IPv6 address in brackets, and port is 1 to 65535. Nothing else (no
// scheme, user, path or query) gets through, so a name can never change what
// URL a transport talks to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::transport {

struct HostPort {
  std::string host;
  int port = 0;
  bool https = false;
  // "http://host:port" (or "https://") followed by path.
  std::string Url(std::string_view path) const;
};

// nullopt when text is not a valid machine name; defaultPort when it names no
// port.
std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort);
// An address "http://" or "https://" (any letter case), a machine name and at
// most a final "/"; nullopt for anything else.
std::optional<HostPort> ParseHttpAddress(std::string_view address, int defaultPort);
// Whether text starts with "https://" (any letter case).
bool IsHttpsAddress(std::string_view text);

}  // namespace kiv::transport
