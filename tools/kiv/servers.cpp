// kiv servers: the databases a portal serves.
#include "cli.hpp"
#include "output.hpp"
#include "session.hpp"

namespace kiv::cli {

// Only constructs the Session and never calls Open, which is why no user or password is needed.
// Settings are held by reference until the command runs.
Command AddServers(CLI::App& app, const Settings& settings) {
  Command command;
  command.app = app.add_subcommand("servers", "List the portal's databases (no login needed)");
  command.run = [&settings] {
    Session session(settings);
    Table table("databases", {"database"});
    for (const auto& name : session.Servers()) table.Add({name});
    table.Print(settings);
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
