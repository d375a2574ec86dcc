// Loading history into a time-series attribute named by its path (the
// kiv-portal import command).
#include <optional>

#include "database.hpp"
#include "kiv/path_names.hpp"
#include "kiv/variant.hpp"
#include "portal_admin.hpp"
#include "portal_errors.hpp"
#include "time_series.hpp"

namespace kiv::portal {
namespace {

constexpr std::int64_t kTimeSeriesFormat = 4;

// The first row (in ID order) whose name equals name; statement has the
// columns id and name.
std::optional<std::int64_t> FirstNamed(Statement& statement, std::string_view name) {
  // Names are compared here by KeysEqual and not in the SQL, so the query returns all candidates.
  // The search stops at the first match; if several names are equal, the lowest ID wins because
  // the queries order by id.
  std::optional<std::int64_t> found;
  while (!found && statement.Step()) {
    if (KeysEqual(statement.Text(1), name)) found = statement.Int(0);
  }
  statement.Reset();
  return found;
}

// Walks down one level per name: for A/B/C it finds the top-level item A, its child B, then the
// attribute C of B.
std::int64_t AttributeAtPath(Connection& connection, std::string_view path) {
  const auto names = SplitPath(path);
  // At least one item and the attribute are needed, and names.back() below relies on it.
  if (names.size() < 2) {
    RaisePortal(PortalError::kNotFound,
                "No attribute at the path (give its item's path, then "
                "its name, separated by \"/\")");
  }
  std::optional<std::int64_t> item;
  std::string itemPath;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // Grows with the walk, so the error names the path up to the item that failed: A/X and not
    // just X.
    itemPath += (i == 0 ? "" : "/") + names[i];
    auto& children =
        item ? connection.Prepare("SELECT id, name FROM items WHERE parent_id = ?1 ORDER BY id")
                   .Bind(1, *item)
             : connection.Prepare("SELECT id, name FROM items WHERE parent_id IS NULL ORDER BY id");
    item = FirstNamed(children, names[i]);
    if (!item) RaisePortal(PortalError::kNotFound, "No item " + itemPath);
  }
  auto& attributes =
      connection.Prepare("SELECT id, name FROM attributes WHERE item_id = ?1 ORDER BY id")
          .Bind(1, *item);
  const auto attribute = FirstNamed(attributes, names.back());
  if (!attribute) {
    RaisePortal(PortalError::kNotFound, "No attribute \"" + names.back() + "\" in " + itemPath);
  }
  // Looked up separately because FirstNamed expects only id and name.
  auto& format =
      connection.Prepare("SELECT data_format_id FROM attributes WHERE id = ?1").Bind(1, *attribute);
  const bool timeSeries = format.Step() && format.Int(0) == kTimeSeriesFormat;
  format.Reset();
  if (!timeSeries) {
    RaisePortal(PortalError::kInvalidArgument,
                "The attribute " + names.back() + " is no time series: it holds no history");
  }
  return *attribute;
}

}  // namespace

std::int64_t ImportSamples(const Stores& stores, const std::string& name,
                           std::string_view attributePath, const std::vector<Sample>& samples) {
  // Set inside the callback, which finds the attribute before it inserts: a bad path or an
  // attribute of another format raises before any sample is written.
  std::int64_t attribute = 0;
  WithDatabase(stores, name, [&](Connection& connection) {
    attribute = AttributeAtPath(connection, attributePath);
    InsertSamples(connection, attribute, samples);
  });
  return attribute;
}

}  // namespace kiv::portal
