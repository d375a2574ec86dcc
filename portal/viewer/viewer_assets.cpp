/*
 * Turns the files compiled into the program into the assets an RpcServer answers to GET. Each file
 * gets a path, a content type chosen by its name's ending and one common set of security headers;
 * with no embedded files the list is empty.
 */
#include "viewer/viewer_assets.hpp"

#include <string>

#include "viewer/embedded_files.hpp"

namespace kiv::portal::viewer {
namespace {

std::string ContentType(std::string_view name) {
  auto ends = [name](std::string_view tail) { return name.ends_with(tail); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  // The nosniff header sent with every asset stops browsers from correcting a wrong type, so a new
  // kind of script or style file needs its own line above.
  return "application/octet-stream";
}

}  // namespace

std::vector<StaticAsset> ViewerAssets() {
  std::vector<StaticAsset> assets;
  for (const auto& file : EmbeddedFiles()) {
    StaticAsset asset;
    asset.path = file.name == "index.html" ? "/" : "/" + std::string(file.name);
    asset.contentType = ContentType(file.name);
    asset.body = file.bytes;
    asset.headers = {
        {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"Cache-Control", "no-cache"},
    };
    assets.push_back(std::move(asset));
  }
  return assets;
}

}  // namespace kiv::portal::viewer
