// Browse a portal: print every group and item of its tree, indented by
// level, with the names of each item's attributes.
//
//   export KIV_PASSWORD=secret
//   browse_tree 127.0.0.1:8080 demo admin
//
// connect.hpp opens the connection; the other examples use it too.
#include <iostream>
#include <string>

#include "connect.hpp"
#include "kiv/kiv.hpp"

namespace {

// Prints one item and its attributes, then each of its children one level
// deeper. The library loads children and attributes from the portal the
// first time they are asked for.
void Print(kiv::KivItem& item, int depth) {
  const std::string indent(2 * depth, ' ');
  std::cout << indent << item.Name() << (item.IsGroup() ? "/" : "") << '\n';
  for (const auto& attribute : *item.Attributes()) {
    std::cout << indent << "  - " << attribute->Name() << '\n';
  }
  // The children of an item form a list: the first child, then each one's
  // next sibling, until there is none.
  for (auto child = item.FirstChild(); child; child = child->NextSibling()) {
    Print(*child, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: browse_tree HOST:PORT DATABASE USER (password in KIV_PASSWORD)\n";
    return 2;
  }
  try {
    const auto connection = example::Connect(argv[1], argv[2], argv[3]);
    if (!connection) {
      std::cerr << "login refused\n";
      return 1;
    }
    // The top level is a list too: the connection's root item and its
    // siblings.
    for (auto item = connection->RootItem(); item; item = item->NextSibling()) Print(*item, 0);
    connection->CloseConnection();
  } catch (const kiv::Error& error) {
    // Every failure of the library is a kiv::Error with a number and a text.
    std::cerr << "error " << error.Number() << ": " << error.Description() << '\n';
    return 1;
  }
  return 0;
}
