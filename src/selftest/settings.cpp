// The self-test settings: a key=value file and environment variables with
// the same keys.
#include <cstdlib>
#include <fstream>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "kiv/selftest.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

constexpr std::string_view kSource = "KivClient.ComponentTest";
constexpr const char* kFileVariable = "KIV_SELFTEST_SETTINGS";
constexpr std::int32_t kFileAccessError = 75;

// Ties a setting's name to the member that stores it. The file reader and the environment pass
// both walk this table, so a new setting needs one entry to work in both.
struct Key {
  const char* name;
  std::string ComponentTestSettings::*field;
};

constexpr Key kKeys[] = {
    {"KIV_SELFTEST_SERVER", &ComponentTestSettings::testServer},
    {"KIV_SELFTEST_ADMIN_USER", &ComponentTestSettings::adminUser},
    {"KIV_SELFTEST_ADMIN_PASSWORD", &ComponentTestSettings::adminPassword},
    {"KIV_SELFTEST_WRONG_USER", &ComponentTestSettings::wrongUser},
    {"KIV_SELFTEST_SECOND_SERVER", &ComponentTestSettings::secondServer},
    {"KIV_SELFTEST_SECOND_USER", &ComponentTestSettings::secondUser},
    {"KIV_SELFTEST_SECOND_PASSWORD", &ComponentTestSettings::secondPassword},
};

[[noreturn]] void RaiseSettingError(std::int32_t number, std::string description) {
  detail::Raise({number, std::string(kSource), std::move(description)});
}

std::string Where(std::size_t line, const std::string& path) {
  return " on line " + std::to_string(line) + " of '" + path + "'";
}

// Applies the file line by line to settings, so a repeated key keeps its last value. The first bad
// line raises an error with its number, counted from 1 with blank and comment lines included.
void ReadFile(const std::string& path, ComponentTestSettings& settings) {
  std::ifstream file(path);
  if (!file)
    RaiseSettingError(kFileAccessError, "Cannot read the self-test settings '" + path + "'");
  std::string text;
  for (std::size_t line = 1; std::getline(file, text); ++line) {
    // getline removes only the line feed, so a file with CRLF line ends would otherwise leave a
    // carriage return at the end of each value.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string content = Trim(text);
    if (content.empty() || content.front() == '#') continue;
    // The first "=" divides the line, so a value may itself contain the sign: "KEY=a=b" gives
    // "a=b".
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
      RaiseSettingError(ErrorNumber::kInvalidArgument,
                        "Malformed self-test setting" + Where(line, path));
    }
    const std::string name = Trim(std::string_view(text).substr(0, equals));
    const Key* key = nullptr;
    for (const auto& k : kKeys) {
      if (name == k.name) key = &k;
    }
    // A misspelt key is an error rather than ignored, so a run never goes on
    // with a setting silently missing.
    if (!key) {
      RaiseSettingError(ErrorNumber::kInvalidArgument,
                        "Unknown self-test setting '" + name + "'" + Where(line, path));
    }
    // The value is everything after the first '=', untrimmed: a password may
    // start or end with spaces or hold '=' itself.
    settings.*(key->field) = text.substr(equals + 1);
  }
  // The loop also ends at the normal end of the file; bad() singles out a real read error.
  if (file.bad())
    RaiseSettingError(kFileAccessError, "Cannot read the self-test settings '" + path + "'");
}

}  // namespace

// An explicit path wins over the file named in the environment, and with neither no file is read.
// The single variables come last and override the file.
ComponentTestSettings LoadComponentTestSettings(const std::string& path) {
  ComponentTestSettings settings;
  std::string file = path;
  if (file.empty()) {
    if (const char* named = std::getenv(kFileVariable)) file = named;
  }
  if (!file.empty()) ReadFile(file, settings);
  for (const auto& key : kKeys) {
    // A variable overrides the file, so one run can change a setting without
    // editing the shared file.
    if (const char* value = std::getenv(key.name)) settings.*(key.field) = value;
  }
  return settings;
}

}  // namespace kiv
