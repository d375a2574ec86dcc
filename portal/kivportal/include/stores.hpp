// Where the databases of a portal live: a NAME.kivdb file in the data folder
// unless the portal's stores configuration maps NAME to a PostgreSQL
// database. The configuration is text of lines "NAME = URI" (a libpq
// connection URI, postgresql://...); blank lines and lines starting with #
// are skipped. It comes from a file or an environment variable, never from
// the command line, since a URI may hold a password.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kiv::portal {

// Database name -> PostgreSQL connection URI.
using StoreMap = std::map<std::string, std::string>;

// The environment variable that may hold the configuration text.
inline constexpr const char* kStoresVariable = "KIV_PORTAL_STORES";

// Raises kInvalidArgument for a malformed line, an invalid or repeated name
// or a URI that is not postgresql:// or postgres://; the message names the
// line number only, never its text.
StoreMap ParseStores(std::string_view text);
// The configuration of a file; warn receives a line when the file can be
// read by its group or others.
StoreMap ReadStoresFile(const std::filesystem::path& file,
                        const std::function<void(const std::string&)>& warn);
// The configuration in KIV_PORTAL_STORES, or none.
StoreMap StoresFromEnvironment();

// The databases of a portal: the data folder, and the names kept in
// PostgreSQL instead.
struct Stores {
  Stores(std::filesystem::path dataFolder, StoreMap postgresStores = {})  // NOLINT: a folder alone
      : folder(std::move(dataFolder)), postgres(std::move(postgresStores)) {}
  Stores(const char* dataFolder) : Stores(std::filesystem::path(dataFolder)) {}         // NOLINT
  Stores(const std::string& dataFolder) : Stores(std::filesystem::path(dataFolder)) {}  // NOLINT

  std::filesystem::path folder;
  StoreMap postgres;
};

}  // namespace kiv::portal
