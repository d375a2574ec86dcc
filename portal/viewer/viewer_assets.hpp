// The browser viewer as the daemon serves it: its built files at "/" and by
// name, each with a Content-Security-Policy that lets the page load and
// call this origin only.
#pragma once

#include <string_view>
#include <vector>

#include "rpc/rpc_server.hpp"

namespace kiv::portal::viewer {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// None when the program was built without the viewer.
std::vector<StaticAsset> ViewerAssets();

}  // namespace kiv::portal::viewer
