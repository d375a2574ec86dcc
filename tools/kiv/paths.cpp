#include "paths.hpp"

#include <fmt/format.h>

#include "cli.hpp"
#include "kiv/variant.hpp"

namespace kiv::cli {
namespace {

// The first item of the level below parent (the top level for none).
KivItemPtr FirstOfLevel(KivConnection& connection, const KivItemPtr& parent) {
  return parent ? parent->FirstChild() : connection.RootItem();
}

KivItemPtr FindInLevel(KivConnection& connection, const KivItemPtr& parent,
                       const std::string& name) {
  for (auto item = FirstOfLevel(connection, parent); item; item = item->NextSibling()) {
    if (KeysEqual(item->Name(), name)) return item;
  }
  return nullptr;
}

std::shared_ptr<KivAttribute> FindAttribute(KivItem& item, const std::string& name) {
  for (const auto& attribute : *item.Attributes()) {
    if (KeysEqual(attribute->Name(), name)) return attribute;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> names;
  std::string::size_type from = 0;
  while (from <= path.size()) {
    auto slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) names.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return names;
}

std::string PathOf(KivItem& item) {
  std::vector<std::string> names{item.Name()};
  for (auto parent = item.Parent(); parent; parent = parent->Parent()) {
    names.insert(names.begin(), parent->Name());
  }
  return fmt::format("{}", fmt::join(names, "/"));
}

std::string PathOf(KivAttribute& attribute) {
  const auto item = attribute.ParentItem();
  return item ? PathOf(*item) + "/" + attribute.Name() : attribute.Name();
}

Element Resolve(KivConnection& connection, const std::string& path) {
  const auto names = SplitPath(path);
  if (names.empty()) throw Failure("an empty path names nothing", kExitUsage);
  Element element;
  std::string walked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    if (auto item = FindInLevel(connection, element.item, names[i])) {
      element.item = item;
    } else if (auto attribute =
                   last && element.item ? FindAttribute(*element.item, names[i]) : nullptr) {
      element.attribute = attribute;
    } else {
      throw Failure(fmt::format("no item{} '{}' {}", last && i > 0 ? " or attribute" : "", names[i],
                                walked.empty() ? "at the top level" : "in " + walked));
    }
    walked += (walked.empty() ? "" : "/") + names[i];
  }
  return element;
}

std::shared_ptr<KivAttribute> ResolveAttribute(KivConnection& connection, const std::string& path) {
  auto element = Resolve(connection, path);
  if (!element.attribute) throw Failure(fmt::format("'{}' is an item, not an attribute", path));
  return element.attribute;
}

}  // namespace kiv::cli
