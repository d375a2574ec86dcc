// kiv show PATH | --id N: the fields of one item or attribute, with its
// parameters, properties and permissions.
#include <fmt/core.h>

#include "cli.hpp"
#include "kiv/parameters.hpp"
#include "kiv/security.hpp"
#include "output.hpp"
#include "paths.hpp"
#include "session.hpp"

namespace kiv::cli {
namespace {

// An empty path means that the element is chosen by id.
struct ShowOptions {
  std::string path;
  std::int32_t id = 0;
};

// Text: "name: value" lines, then one table per section. Other formats: one
// table of section, name, value, detail.
class Sheet {
 public:
  // Keeps a reference to the settings, which must outlive the sheet. The table gathers rows only
  // for formats other than text.
  explicit Sheet(const Settings& settings)
      : settings_(settings), table_("element", {"section", "name", "value", "detail"}) {}

  // Text is printed at once, padded to 13 columns: the longest label, "description:", takes 12 and
  // leaves one space before the value.
  void Field(const std::string& name, const Variant& value) {
    if (settings_.format != Format::Text) {
      table_.Add({"field", name, value, Variant()});
    } else {
      fmt::print("{:<13}{}\n", name + ":", ValueText(value));
    }
  }
  // rows: name, value, detail.
  void Section(const std::string& section, const std::vector<std::string>& headers,
               const std::vector<std::vector<Variant>>& rows) {
    // The headers are dropped here because all sections share the element table's four columns.
    // Each row needs at least two cells; a property row has just name and value, so its detail
    // stays an empty Variant.
    if (settings_.format != Format::Text) {
      for (const auto& row : rows)
        table_.Add({section, row[0], row[1], row.size() > 2 ? row[2] : Variant()});
      return;
    }
    // The count is printed even for an empty section, as in "children (0)", but no table follows
    // it.
    fmt::print("\n{} ({})\n", section, rows.size());
    if (rows.empty()) return;
    Table table(section, headers);
    for (const auto& row : rows) table.Add(row);
    table.Print(settings_);
  }
  // Call once, after the last Field or Section: in formats other than text, nothing is printed
  // until then.
  void Finish() const {
    if (settings_.format != Format::Text) table_.Print(settings_);
  }

 private:
  const Settings& settings_;
  Table table_;
};

// A null collection gives no rows, so the section appears as empty instead of failing.
std::vector<std::vector<Variant>> PropertyRows(const std::shared_ptr<KivProperties>& properties) {
  std::vector<std::vector<Variant>> rows;
  if (properties) {
    for (const auto& property : *properties) rows.push_back({property->Name(), property->Value()});
  }
  return rows;
}

// Cells follow the order that Section expects: name, value, detail. A permission without a login
// is still listed, as "?" with the kind "user", so its access stays visible.
std::vector<std::vector<Variant>> PermissionRows(
    const std::shared_ptr<KivPermissions>& permissions) {
  std::vector<std::vector<Variant>> rows;
  if (permissions) {
    for (const auto& permission : *permissions) {
      const auto& login = permission->Login();
      rows.push_back({login ? login->Name() : "?", AccessText(permission->Privilege()),
                      login && login->IsGroup() ? "group" : "user"});
    }
  }
  return rows;
}

void ShowItem(KivItem& item, Sheet& sheet) {
  sheet.Field("path", PathOf(item));
  // ReadOnly is tested first, so a read-only item is labelled "read-only group" without IsGroup
  // being asked.
  sheet.Field("kind", item.ReadOnly() ? "read-only group" : item.IsGroup() ? "group" : "item");
  sheet.Field("id", item.ID());
  sheet.Field("name", item.Name());
  sheet.Field("description", item.Description());
  sheet.Field("icon", item.Icon());
  sheet.Field("access", AccessText(item.AccessType()));
  std::vector<std::vector<Variant>> children;
  // Follows the sibling chain from the first child, so only direct children are listed, not their
  // descendants.
  for (auto child = item.FirstChild(); child; child = child->NextSibling()) {
    children.push_back({child->Name(), child->ID(), child->IsGroup() ? "group" : "item"});
  }
  sheet.Section("children", {"name", "item_id", "kind"}, children);
  std::vector<std::vector<Variant>> attributes;
  for (const auto& attribute : *item.Attributes()) {
    attributes.push_back({attribute->Name(), attribute->ID(), FormatName(attribute->DataFormat())});
  }
  sheet.Section("attributes", {"name", "attribute_id", "format"}, attributes);
  sheet.Section("properties", {"name", "value"}, PropertyRows(item.Properties()));
  sheet.Section("permissions", {"login", "access", "kind"}, PermissionRows(item.Permissions()));
}

// Mirrors ShowItem with the same field and section calls, so both kinds of element share one
// output layout; parameters take the place of children and attributes.
void ShowAttribute(KivAttribute& attribute, Sheet& sheet) {
  sheet.Field("path", PathOf(attribute));
  sheet.Field("kind", "attribute");
  sheet.Field("id", attribute.ID());
  sheet.Field("name", attribute.Name());
  sheet.Field("description", attribute.Description());
  sheet.Field("format", FormatName(attribute.DataFormat()));
  sheet.Field("type", TypeName(attribute.DataType()));
  sheet.Field("base", attribute.BaseAttributeID());
  sheet.Field("icon", attribute.Icon());
  sheet.Field("access", AccessText(attribute.AccessType()));
  std::vector<std::vector<Variant>> parameters;
  for (const auto& parameter : *attribute.Parameters()) {
    // The detail cell joins the type name and the parameter's index, so index 2 ends in "#2".
    parameters.push_back(
        {parameter->Name(), parameter->Value(),
         fmt::format("{} #{}", TypeName(parameter->DataType()), parameter->Index())});
  }
  sheet.Section("parameters", {"name", "value", "type"}, parameters);
  sheet.Section("properties", {"name", "value"}, PropertyRows(attribute.Properties()));
  sheet.Section("permissions", {"login", "access", "kind"},
                PermissionRows(attribute.Permissions()));
}

}  // namespace

Command AddShow(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<ShowOptions>();
  Command command;
  command.app = app.add_subcommand("show", "Show an item or attribute in full");
  auto* path = command.app->add_option("path", options->path, "Item or attribute path");
  command.app->add_option("--id", options->id, "Item ID instead of a path")->excludes(path);
  // Together with excludes, this demands exactly one of path and --id; giving neither or both is
  // refused while parsing, before a session is opened.
  command.app->require_option(1);
  command.run = [&settings, options] {
    Session session(settings);
    auto& connection = session.Open();
    Sheet sheet(settings);
    // Only the ID branch needs its own check for a missing item. The path branch relies on Resolve
    // to set either attribute or item, and attribute is tested first.
    if (options->path.empty()) {
      auto item = connection.Items()->Item(options->id);
      if (!item) {
        throw Failure(fmt::format(
            "no item with ID {} (--id takes an item's ID, not an attribute's)", options->id));
      }
      ShowItem(*item, sheet);
    } else {
      auto element = Resolve(connection, options->path);
      if (element.attribute) {
        ShowAttribute(*element.attribute, sheet);
      } else {
        ShowItem(*element.item, sheet);
      }
    }
    // For formats other than text this prints the collected table, so an error raised earlier
    // leaves no partial document.
    sheet.Finish();
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
