// kiv write ATTRIBUTE VALUE: writes one value of a single-value attribute.
#include <fmt/core.h>

#include "cli.hpp"
#include "kiv/attributes.hpp"
#include "paths.hpp"
#include "session.hpp"

namespace kiv::cli {

// Opens a session, resolves the path to an attribute and hands it the value as a text Variant; no
// conversion or format check happens here. The shared pair keeps both arguments alive from parsing
// until the callback runs.
Command AddWrite(CLI::App& app, const Settings& settings) {
  auto arguments = std::make_shared<std::pair<std::string, std::string>>();
  Command command;
  command.app = app.add_subcommand("write", "Write one value of a single-value attribute");
  command.app->add_option("attribute", arguments->first, "Attribute path")->required();
  command.app->add_option("value", arguments->second, "The value, as text")->required();
  command.run = [&settings, arguments] {
    Session session(settings);
    auto& connection = session.Open();
    auto attribute = ResolveAttribute(connection, arguments->first);
    attribute->WriteData(Variant(arguments->second));
    // Reached only when WriteData returned without raising, so the message does not follow a write
    // that threw.
    fmt::print("wrote {} to {}\n", arguments->second, PathOf(*attribute));
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
