// The operations table of docs/protocol.md against the one list of
// operations the code is generated from: same operations in the same order,
// each with the same arguments (name, type, passing) and result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wire/portal_calls.hpp"

namespace kiv::wire {
namespace {

// One table row as text; the method is kept without its backticks.
struct DocumentedOperation {
  std::string method;
  std::string params;
  std::string value;
};

// Strips spaces only, not tabs. A text that is empty or all spaces gives an empty string, which
// the early return needs because there is no first character to count from.
std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows "| `Name` | params | value |" of the section "## Operations".
std::vector<DocumentedOperation> DocumentedOperations() {
  // Built from the path of this source file, so with an absolute compile path the working
  // directory does not matter. The source tree must be present when the test runs.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../../docs/protocol.md";
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::vector<DocumentedOperation> rows;
  bool inSection = false;
  for (std::string line; std::getline(file, line);) {
    // The next "## " heading ends the section, while a "### " heading does not match and leaves it
    // open.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Operations";
    // The backtick keeps out the table's heading and separator lines.
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::size_t start = 1;
    // Starting at 1 skips the opening bar, and a cell is stored when its closing bar is found. "|
    // `A` | none | x |" gives "`A`", "none" and "x". A bar within a cell would split it and fail
    // the count of three.
    for (auto bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
      cells.push_back(Trim(line.substr(start, bar - start)));
      start = bar + 1;
    }
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() != 3) continue;
    rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2]});
  }
  return rows;
}

// Writes parameters the way the document does, such as "a (t), b (u, in/out)". Plain inputs get no
// suffix, and an operation without parameters reads "none".
std::string ParamsText(const OperationInfo& operation) {
  if (operation.parameters.empty()) return "none";
  std::string text;
  for (const auto& parameter : operation.parameters) {
    if (!text.empty()) text += ", ";
    text += std::string(parameter.name) + " (" + std::string(parameter.type);
    if (parameter.passing == Passing::kInOut) text += ", in/out";
    if (parameter.passing == Passing::kOut) text += ", out";
    text += ")";
  }
  return text;
}

TEST(OperationTable, TheProtocolDocumentListsEveryOperationAsTheCodeDoes) {
  const auto documented = DocumentedOperations();
  const auto& operations = PortalOperations();
  // Fatal, because the loop indexes both lists by the same position.
  ASSERT_EQ(documented.size(), operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(std::string(operations[i].name));
    EXPECT_EQ(documented[i].method, operations[i].name);
    EXPECT_EQ(documented[i].params, ParamsText(operations[i]));
    EXPECT_EQ(documented[i].value, operations[i].result);
  }
}

TEST(OperationTable, NamesFollowTheTable) {
  const auto& operations = PortalOperations();
  const auto& names = PortalOperationNames();
  ASSERT_EQ(names.size(), operations.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], operations[i].name);
  // GetItem's seven outputs are seven positions on the wire.
  EXPECT_EQ(operations[4].name, "GetItem");
  // Two parameters come before or beside the outputs. The fixed index 4 also ties GetItem to its
  // place in the list, so an operation inserted ahead of it fails here.
  EXPECT_EQ(operations[4].parameters.size(), 2u + ItemOutput::kCount);
}

}  // namespace
}  // namespace kiv::wire
