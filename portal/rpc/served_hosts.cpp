/*
 * Decides whether the host a request names is one this server goes by. The constructor gathers the
 * served names into one list, and each check cuts the header down to its host, lets addresses
 * through and compares the rest with that list. Both sides go through Normal first, so plain
 * string comparison is enough. The list does not change after construction, so checks need no
 * lock.
 */
#include "rpc/served_hosts.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace kiv::portal {
namespace {

// A name in the form names are compared in.
std::string Normal(std::string_view name) {
  // One trailing dot goes, so "localhost." becomes "localhost".
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string out(name);
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host of a Host header, without its port; IPv6 addresses without their
// brackets.
std::string_view HostPart(std::string_view header) {
  // "[::1]:8080" gives "::1"; a bracket that is never closed gives an empty host, which is no
  // address.
  if (header.starts_with('[')) {
    auto end = header.find(']');
    return end == std::string_view::npos ? std::string_view() : header.substr(1, end - 1);
  }
  return header.substr(0, header.find(':'));
}

bool IsAddress(std::string_view host) {
  // inet_pton needs a terminated string, which a view into the header is not.
  const std::string text(host);
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

std::string ThisMachine() {
  // Zeroed and filled to one byte short, so a truncated name still ends in a null.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

}  // namespace

ServedHosts::ServedHosts(const std::vector<std::string>& names) {
  names_.push_back("localhost");
  if (auto machine = ThisMachine(); !machine.empty()) names_.push_back(Normal(machine));
  for (const auto& name : names) {
    if (!name.empty()) names_.push_back(Normal(name));
  }
}

bool ServedHosts::Accepts(std::string_view hostHeader) const {
  if (hostHeader.empty()) return true;
  auto host = HostPart(hostHeader);
  if (IsAddress(host)) return true;
  auto name = Normal(host);
  return std::any_of(names_.begin(), names_.end(), [&name](const std::string& served) {
    if (!served.starts_with("*.")) return served == name;
    // A certificate's wildcard stands for one label.
    auto label = name.size() > served.size() - 1 ? name.find('.') : std::string_view::npos;
    // For "*.example.com" the name from its first dot on must equal ".example.com":
    // "a.example.com" passes, "a.b.example.com" does not.
    return label != std::string_view::npos && label > 0 &&
           std::string_view(name).substr(label) == std::string_view(served).substr(1);
  });
}

}  // namespace kiv::portal
