// Elements named by a path of names from the top level of the item tree
// (kiv/path_names.hpp splits one into its names). Names compare
// without regard to letter case (KeysEqual). The last name is an item when
// one of that name is there, else an attribute of the item before it.
//
// Finding a path loads the levels and attributes it walks through, as
// browsing them would; errors of those loads (kiv::Error) pass through.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/path_names.hpp"

namespace kiv {

class KivAttribute;
class KivConnection;
class KivItem;

// An item, or an attribute of an item.
struct KIV_API KivElement {
  std::shared_ptr<KivItem> item;            // the item, or the attribute's item
  std::shared_ptr<KivAttribute> attribute;  // set when the element is an attribute
};

// How far a path leads: its names, how many of them (from the first) were
// found, and the element the found names name.
struct KIV_API KivPathMatch {
  std::vector<std::string> names;
  std::size_t matched = 0;
  KivElement element;

  // True when every name was found (and there was at least one).
  bool Complete() const { return !names.empty() && matched == names.size(); }
};

// The item's names from the top level, "/" between them.
KIV_API std::string PathOf(KivItem& item);
// The attribute's item path, "/", its name (its name alone without an item).
KIV_API std::string PathOf(KivAttribute& attribute);

// Follows the path from the connection's top level as far as it leads.
KIV_API KivPathMatch MatchPath(KivConnection& connection, std::string_view path);
// The element the path names; empty (no item) when the path is empty or one
// of its names is not found.
KIV_API KivElement FindElement(KivConnection& connection, std::string_view path);

}  // namespace kiv
