// Which Host headers the server answers. A web page can have a browser send
// requests to the daemon under a name of the page's own that it has pointed
// at the daemon's address (DNS rebinding); the browser then treats the
// daemon's answers as the page's. Such a request names that other host, and
// is refused.
//
// Accepted: a request without Host, or with an empty one (no browser sends
// either); an IP address, which no one can point elsewhere; "localhost";
// this machine's host name (as the self-test reaches it); the names of the
// server's TLS certificate (a wildcard standing for one label); and the
// names given (serve --public-name, for names behind a proxy or in DNS).
// Names compare without regard to letter case or a trailing dot; the port
// is not looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::portal {

class ServedHosts {
 public:
  // names: the served names besides those above.
  explicit ServedHosts(const std::vector<std::string>& names);

  bool Accepts(std::string_view hostHeader) const;

 private:
  std::vector<std::string> names_;  // in lower case, without a trailing dot
};

}  // namespace kiv::portal
