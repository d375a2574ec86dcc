#include "kiv/paths.hpp"

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

// The first item of the level below parent (the top level for none).
KivItemPtr FirstOfLevel(KivConnection& connection, const KivItemPtr& parent) {
  return parent ? parent->FirstChild() : connection.RootItem();
}

// Walks the level through the public links, so only the levels on the path
// are loaded, each when it is reached.
KivItemPtr FindInLevel(KivConnection& connection, const KivItemPtr& parent,
                       const std::string& name) {
  for (auto item = FirstOfLevel(connection, parent); item; item = item->NextSibling()) {
    if (KeysEqual(item->Name(), name)) return item;
  }
  return nullptr;
}

std::shared_ptr<KivAttribute> FindAttribute(KivItem& item, const std::string& name) {
  const auto attributes = item.Attributes();
  if (!attributes) return nullptr;
  for (const auto& attribute : *attributes) {
    if (KeysEqual(attribute->Name(), name)) return attribute;
  }
  return nullptr;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string path;
  for (const auto& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

}  // namespace

// Names joined with '/', the separator SplitPath reads; the loaders' Path is
// another text (joined with a backslash, without the element's own name).
std::string PathOf(KivItem& item) {
  std::vector<std::string> names{item.Name()};
  for (auto parent = item.Parent(); parent; parent = parent->Parent()) {
    names.insert(names.begin(), parent->Name());
  }
  return Joined(names);
}

std::string PathOf(KivAttribute& attribute) {
  const auto item = attribute.ParentItem();
  return item ? PathOf(*item) + "/" + attribute.Name() : attribute.Name();
}

KivPathMatch MatchPath(KivConnection& connection, std::string_view path) {
  KivPathMatch match;
  match.names = SplitPath(path);
  auto& element = match.element;
  for (const auto& name : match.names) {
    const bool last = match.matched + 1 == match.names.size();
    // An item wins over an attribute of the same name, and an attribute can only
    // end a path: attributes have nothing below them.
    if (auto item = FindInLevel(connection, element.item, name)) {
      element.item = item;
    } else if (auto attribute =
                   last && element.item ? FindAttribute(*element.item, name) : nullptr) {
      element.attribute = attribute;
    } else {
      break;
    }
    ++match.matched;
  }
  return match;
}

KivElement FindElement(KivConnection& connection, std::string_view path) {
  auto match = MatchPath(connection, path);
  return match.Complete() ? match.element : KivElement{};
}

}  // namespace kiv
