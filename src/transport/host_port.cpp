#include "transport/host_port.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kiv::transport {
namespace {

// The longest name DNS allows.
constexpr std::size_t kMaxHostLength = 253;

// What a host name or IPv4 address may hold. Anything else (a space, '@',
// '/', '?', '#') could make the URL built from it reach another host or path,
// so such a machine name is refused rather than escaped.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// What the inside of [...] may hold: hex digits, ':' and an embedded IPv4's
// dots. A zone ID ('%') is refused.
bool IsIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// True for an empty text, so callers test for emptiness themselves.
template <class Pred>
bool All(std::string_view text, Pred pred) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

bool StartsWithScheme(std::string_view text, std::string_view scheme) {
  return text.size() >= scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
           // Schemes are case-insensitive; the constants are lower case.
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

}  // namespace

std::string HostPort::Url(std::string_view path) const {
  return std::string(https ? kHttps : kHttp) + host + ":" + std::to_string(port) +
         std::string(path);
}

bool IsHttpsAddress(std::string_view text) {
  return StartsWithScheme(text, kHttps);
}

std::optional<HostPort> ParseHttpAddress(std::string_view address, int defaultPort) {
  const bool https = IsHttpsAddress(address);
  if (!https && !StartsWithScheme(address, kHttp)) return std::nullopt;
  auto machine = address.substr(https ? kHttps.size() : kHttp.size());
  // Removes a single slash; a second one stays and makes the host or port check fail.
  if (!machine.empty() && machine.back() == '/') machine.remove_suffix(1);
  auto hostPort = ParseHostPort(machine, defaultPort);
  if (hostPort) hostPort->https = https;
  return hostPort;
}

std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort) {
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto inside = text.substr(1, close - 1);
    if (inside.empty() || !All(inside, IsIpv6Char)) return std::nullopt;
    // The brackets stay in host, so that Url can put ":port" after an IPv6 address without
    // ambiguity. They count towards kMaxHostLength too.
    host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    auto colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (host.empty() || host.front() == '-' || !All(host, IsNameChar)) return std::nullopt;
  }
  if (host.size() > kMaxHostLength) return std::nullopt;
  int port = defaultPort;
  if (!rest.empty()) {
    // A colon and one to five digits. "host:" is refused rather than given the default port, and
    // the value is at most 99999, so from_chars cannot overflow an int and its result needs no
    // check.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
    auto digits = rest.substr(1);
    if (!All(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // At most five digits, so the value fits and the range check decides.
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (port < 1 || port > 65535) return std::nullopt;
  }
  return HostPort{std::string(host), port};
}

}  // namespace kiv::transport
