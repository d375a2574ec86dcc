/*
 * Builds the map from database names to PostgreSQL URIs out of configuration text. ReadStoresFile
 * and StoresFromEnvironment only fetch the text; ParseStores does all the checking, so both
 * sources obey the same rules. The first bad line raises an error and no partial map is returned.
 */
#include "stores.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

// Stripping "\r" as well lets files with CRLF line ends parse the same way.
std::string_view Trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Callers pass fixed phrases as what, never part of the line, because the message must not reveal
// a password held in a URI.
[[noreturn]] void Malformed(int line, const std::string& what) {
  RaisePortal(PortalError::kInvalidArgument,
              "Stores configuration, line " + std::to_string(line) + ": " + what);
}

}  // namespace

StoreMap ParseStores(std::string_view text) {
  StoreMap stores;
  int number = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number matches what an editor
    // shows.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // Only the first "=" separates, so a URI may contain more of them, as in "?sslmode=require".
    auto equals = line.find('=');
    if (equals == std::string_view::npos) Malformed(number, "expected NAME = URI");
    auto name = std::string(Trimmed(line.substr(0, equals)));
    auto uri = std::string(Trimmed(line.substr(equals + 1)));
    if (!IsValidDatabaseName(name)) Malformed(number, "invalid database name");
    if (uri.rfind("postgresql://", 0) != 0 && uri.rfind("postgres://", 0) != 0) {
      Malformed(number, "the URI must start with postgresql://");
    }
    if (!stores.emplace(std::move(name), std::move(uri)).second) {
      Malformed(number, "the name is given twice");
    }
  }
  return stores;
}

StoreMap ReadStoresFile(const std::filesystem::path& file,
                        const std::function<void(const std::string&)>& warn) {
  std::ifstream input(file);
  if (!input) {
    RaisePortal(PortalError::kInvalidArgument, "Cannot read the stores configuration file");
  }
  struct stat status {};
  // The mask 077 matches any permission bit of group or others: mode 640 warns, 600 does not.
  // Neither a warning nor a failed stat stops the file from being read.
  if (warn && ::stat(file.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
    warn("warning: the stores file " + file.string() + " can be read by others (mode " + mode +
         "); it may hold passwords: make it readable by its owner only (chmod 600)");
  }
  std::ostringstream text;
  text << input.rdbuf();
  return ParseStores(text.str());
}

StoreMap StoresFromEnvironment() {
  const char* text = std::getenv(kStoresVariable);
  return text ? ParseStores(text) : StoreMap{};
}

}  // namespace kiv::portal
