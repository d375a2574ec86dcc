/*
 * Splices a configuration file's options into the arguments of serve, ahead of the typed ones,
 * before the command line itself is parsed.
 */
#include "serve_config.hpp"

#include <CLI/CLI.hpp>
#include <string_view>

namespace kiv::portal::daemon {
namespace {

constexpr std::string_view kConfig = "--config";

// The file --config names, or empty.
std::string ConfigFile(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg == kConfig && i + 1 < args.size()) return args[i + 1];
    // "--config=a.toml" gives "a.toml"; the test for '=' keeps a longer option that merely starts
    // with --config from matching.
    if (arg.starts_with(kConfig) && arg.size() > kConfig.size() && arg[kConfig.size()] == '=') {
      return std::string(arg.substr(kConfig.size() + 1));
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> WithConfigFile(std::vector<std::string> args) {
  if (args.empty() || args[0] != "serve") return args;
  auto file = ConfigFile(args);
  if (file.empty()) return args;
  std::vector<std::string> options;
  for (const auto& item : CLI::ConfigTOML().from_file(file)) {
    if (!item.parents.empty()) {
      throw CLI::ConversionError(file + ": serve has no section \"" +
                                 CLI::detail::join(item.parents, ".") + "\"");
    }
    // A list repeats its option: public-name = ["a", "b"] becomes --public-name a --public-name b.
    // An item without inputs adds nothing.
    for (const auto& input : item.inputs) {
      options.push_back("--" + item.name);
      options.push_back(input);
    }
  }
  args.insert(args.begin() + 1, options.begin(), options.end());
  return args;
}

}  // namespace kiv::portal::daemon
