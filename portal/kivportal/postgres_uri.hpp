// The connection settings a daemon needs from every PostgreSQL store URI,
// added to the URI where it does not name them itself.
#pragma once

#include <string>

namespace kiv::portal {

// uri (a postgresql:// URI or a keyword=value list) with these settings
// added unless it names them:
// - target_session_attrs=read-write: of several hosts, the one that takes
//   writes (the primary); a standby alone is not connected to;
// - connect_timeout=5: a host that does not answer is given up on (and the
//   next one tried) after 5 seconds instead of never;
// - keepalives and tcp_user_timeout: a TCP connection whose peer vanished
//   (a cut network, a machine gone) fails within about 20 seconds instead
//   of hanging a call until the system's TCP time-out.
std::string WithStoreDefaults(const std::string& uri);

}  // namespace kiv::portal
