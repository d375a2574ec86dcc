// kiv browse [PATH]: the tree of items and groups below a path (or the whole
// plant) with IDs, icons and the login's rights, and the attributes of each
// item.
#include <fmt/core.h>

#include <functional>

#include "checks.hpp"
#include "cli.hpp"
#include "kiv/icons.hpp"
#include "output.hpp"
#include "paths.hpp"
#include "session.hpp"

namespace kiv::cli {
namespace {

struct BrowseOptions {
  std::string path;
  int depth = 0;
  bool itemsOnly = false;
};

// ReadOnly is asked first, so a read-only element is called a group without IsGroup being
// consulted.
std::string Kind(KivItem& item) {
  if (item.ReadOnly()) return "read-only group";
  return item.IsGroup() ? "group" : "item";
}

// Id 0 gives an empty cell. Any other id is still shown as a bare number when there is no icon
// list or the list has no such icon.
std::string IconText(KivConnection& connection, std::int32_t id) {
  if (id == 0) return "";
  const auto icon = connection.Icons() ? connection.Icons()->Item(id) : nullptr;
  return icon ? fmt::format("{} {}", id, icon->Name()) : std::to_string(id);
}

class Tree {
 public:
  // The options and settings are kept by reference and must outlive the tree. Text output indents
  // bare names, so its first column is headed "name"; the other formats carry full paths.
  Tree(KivConnection& connection, const BrowseOptions& options, const Settings& settings)
      : connection_(connection),
        options_(options),
        settings_(settings),
        table_("elements", {settings.format == Format::Text ? "name" : "path", "kind", "item_id",
                            "attribute_id", "icon", "access", "format", "type"}) {}

  // Siblings are walked in a loop and only children recurse through Item, so the call stack grows
  // with the depth of the tree and not with its breadth.
  void Level(KivItemPtr first, int depth) {
    for (auto item = std::move(first); item; item = item->NextSibling()) Item(*item, depth);
  }
  void Item(KivItem& item, int depth) {
    table_.Add({Name(PathOf(item), item.Name(), depth), Kind(item), item.ID(), Variant(),
                IconText(connection_, item.Icon()), AccessText(item.AccessType()), Variant(),
                Variant()});
    // Attributes count as a level of their own. With --depth 1 an item at depth 0 stops here with
    // just its own row; with --depth 2 its attributes and direct children follow, and those
    // children stop here.
    if (options_.depth > 0 && depth + 1 >= options_.depth) return;
    if (!options_.itemsOnly) {
      for (const auto& attribute : *item.Attributes()) {
        table_.Add({Name(PathOf(*attribute), attribute->Name(), depth + 1), "attribute", Variant(),
                    attribute->ID(), IconText(connection_, attribute->Icon()),
                    AccessText(attribute->AccessType()), FormatName(attribute->DataFormat()),
                    TypeName(attribute->DataType())});
      }
    }
    Level(item.FirstChild(), depth + 1);
  }
  void Print() const { table_.Print(settings_); }

 private:
  std::string Name(const std::string& path, const std::string& name, int depth) const {
    return settings_.format != Format::Text ? path : std::string(2 * depth, ' ') + name;
  }

  KivConnection& connection_;
  const BrowseOptions& options_;
  const Settings& settings_;
  Table table_;
};

}  // namespace

Command AddBrowse(CLI::App& app, const Settings& settings) {
  // The parser writes into these options and the command reads them after this function has
  // returned, so the lambda shares ownership. The settings are captured by reference and must
  // outlive the command.
  auto options = std::make_shared<BrowseOptions>();
  Command command;
  command.app = app.add_subcommand("browse", "Show the tree of items, groups and attributes");
  command.app->add_option("path", options->path, "Item to start at (default: the top level)");
  command.app->add_option("--depth", options->depth, "Levels to show (0: all)")->check(AtLeast(0));
  command.app->add_flag("--items-only", options->itemsOnly, "Leave the attributes out");
  command.run = [&settings, options] {
    Session session(settings);
    auto& connection = session.Open();
    Tree tree(connection, *options, settings);
    if (options->path.empty()) {
      // Without a path the walk covers the root item and its siblings. With a path Item is called
      // directly, so the siblings of the chosen element stay out.
      tree.Level(connection.RootItem(), 0);
    } else {
      auto element = Resolve(connection, options->path);
      if (element.attribute) throw Failure("'" + options->path + "' is an attribute; use show");
      tree.Item(*element.item, 0);
    }
    tree.Print();
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
