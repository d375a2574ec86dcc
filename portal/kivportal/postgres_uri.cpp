#include "postgres_uri.hpp"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace kiv::portal {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaults{{
    {"target_session_attrs", "read-write"},
    {"connect_timeout", "5"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "3"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "20000"},
}};

bool IsUri(std::string_view uri) {
  return uri.rfind("postgresql://", 0) == 0 || uri.rfind("postgres://", 0) == 0;
}

// Whether the text names the setting: its key followed by '=' (spaces
// allowed in the keyword form) where a key may start: after '?' or '&' in a
// URI, at the start or after a space in a keyword list.
bool Names(std::string_view uri, std::string_view key, bool isUri) {
  for (auto at = uri.find(key); at != std::string_view::npos; at = uri.find(key, at + 1)) {
    bool starts = isUri ? at > 0 && (uri[at - 1] == '?' || uri[at - 1] == '&')
                        : at == 0 || std::isspace(static_cast<unsigned char>(uri[at - 1]));
    if (!starts) continue;
    auto end = at + key.size();
    if (!isUri) {
      while (end < uri.size() && std::isspace(static_cast<unsigned char>(uri[end]))) ++end;
    }
    if (end < uri.size() && uri[end] == '=') return true;
  }
  return false;
}

}  // namespace

std::string WithStoreDefaults(const std::string& uri) {
  bool isUri = IsUri(uri);
  std::string out = uri;
  for (const auto& [key, value] : kDefaults) {
    if (Names(uri, key, isUri)) continue;
    if (isUri) {
      out += out.find('?') == std::string::npos ? '?' : '&';
    } else if (!out.empty()) {
      out += ' ';
    }
    out.append(key).append("=").append(value);
  }
  return out;
}

}  // namespace kiv::portal
