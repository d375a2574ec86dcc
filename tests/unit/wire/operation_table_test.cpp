// The documents and the viewer against the one list of operations the code
// is generated from: docs/protocol.md's table has the same operations in the
// same order, each with the same arguments (name, type, passing) and result;
// docs/portal.md has a heading per operation in that order with as many
// arguments; the viewer calls operations of the list with their arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/source_file.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::wire {
namespace {

// One table row as text: the cells have their outer spaces removed and the method name has lost
// its backquotes, so each field compares directly with the generated list.
struct DocumentedOperation {
  std::string method;
  std::string params;
  std::string value;
};

// Only spaces are removed, not tabs. Text that is empty or all spaces returns early, because
// substr would throw on a start of npos.
std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows "| `Name` | params | value |" of the section "## Operations".
std::vector<DocumentedOperation> DocumentedOperations() {
  std::istringstream file(testing::SourceFile("docs/protocol.md"));
  std::vector<DocumentedOperation> rows;
  bool inSection = false;
  for (std::string line; std::getline(file, line);) {
    // Each "## " heading sets the flag anew, so the section ends at the next one. A "### " heading
    // has '#' as its third character and leaves the flag alone.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Operations";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Starting at 1 skips the leading bar, and each later bar closes a cell. A bar inside a cell
    // would split it and fail the count below.
    std::size_t start = 1;
    for (auto bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
      cells.push_back(Trim(line.substr(start, bar - start)));
      start = bar + 1;
    }
    EXPECT_EQ(cells.size(), 3u) << line;
    // EXPECT_EQ records the failure but goes on, so a malformed row has to be skipped before its
    // cells are indexed.
    if (cells.size() != 3) continue;
    rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2]});
  }
  return rows;
}

// Builds the cell the document must hold, letter for letter: parameters a (long) and b (double)
// passed out give "a (long), b (double, out)". Passing other than in/out or out adds no suffix.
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
  // Fatal on purpose: the loop indexes both lists with the same i.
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
  // Two parameters come before the outputs. The index 4 is a position in the list, so an operation
  // inserted ahead of GetItem shifts it.
  EXPECT_EQ(operations[4].parameters.size(), 2u + ItemOutput::kCount);
}

// The entries of a comma-separated list outside parentheses; "out t1..t7"
// stands for seven.
std::size_t ArgumentCount(const std::string& list) {
  if (Trim(list).empty()) return 0;
  std::size_t count = 0;
  int depth = 0;
  std::string entry;
  // Closes the entry gathered so far: "out t1..t7" adds 7 - 1 + 1 = 7, and an entry without a
  // range adds 1.
  auto finish = [&] {
    std::smatch range;
    static const std::regex kRange(R"re([a-z]+(\d+)\.\.[a-z]+(\d+))re");
    count += std::regex_search(entry, range, kRange)
                 ? std::stoul(range[2].str()) - std::stoul(range[1].str()) + 1
                 : 1;
    entry.clear();
  };
  for (char c : list) {
    // Commas count only at depth 0, so "f(a, b), c" is two arguments.
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && depth == 0) {
      finish();
    } else {
      entry += c;
    }
  }
  // No comma follows the last entry, so it is closed here.
  finish();
  return count;
}

// Null when no operation has the name; callers test for it before reading parameters.
const OperationInfo* Operation(std::string_view name) {
  for (const auto& operation : PortalOperations()) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

TEST(OperationTable, ThePortalDocumentHasAHeadingPerOperationInTheTablesOrder) {
  const auto text = testing::SourceFile("docs/portal.md");
  const auto from = text.find("\n## Operations\n");
  ASSERT_NE(from, std::string::npos);
  // The search starts one past the match so that it cannot find the same heading again. When no
  // later section exists, the length is huge and substr stops at the end of the text.
  const auto section = text.substr(from, text.find("\n## ", from + 1) - from);
  std::vector<std::string> names;
  static const std::regex kHeading(R"re(\n### (\w+)\(([^)]*)\))re");
  for (std::sregex_iterator it(section.begin(), section.end(), kHeading), end; it != end; ++it) {
    const auto name = (*it)[1].str();
    names.push_back(name);
    const auto* operation = Operation(name);
    // An unknown name is not counted here; the comparison of names at the end reports it.
    if (operation) {
      EXPECT_EQ(ArgumentCount((*it)[2].str()), operation->parameters.size()) << name;
    }
  }
  std::vector<std::string> expected;
  for (const auto& operation : PortalOperations()) expected.emplace_back(operation.name);
  EXPECT_EQ(names, expected);
}

TEST(OperationTable, TheViewerCallsOperationsOfTheTableWithTheirArguments) {
  // The second group stays unmatched when no literal array follows the name, and it ends at the
  // first ']'.
  static const std::regex kCall(R"re(\bcall\('(\w+)'(?:, \[([^\]]*)\])?)re");
  std::size_t calls = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(testing::SourcePath("portal/viewer/web/src"))) {
    if (entry.path().extension() != ".js") continue;
    const auto file = "portal/viewer/web/src/" + entry.path().filename().string();
    const auto text = testing::SourceFile(file);
    for (std::sregex_iterator it(text.begin(), text.end(), kCall), end; it != end; ++it, ++calls) {
      const auto name = (*it)[1].str();
      const auto* operation = Operation(name);
      EXPECT_NE(operation, nullptr) << file << ": " << name;
      // Arguments passed as a literal array; a variable (GetItem's) is not counted.
      if (operation && (*it)[2].matched) {
        EXPECT_EQ(ArgumentCount((*it)[2].str()), operation->parameters.size())
            << file << ": " << name;
      }
    }
  }
  // Guards against a pattern that no longer matches the sources, with which the loop would pass
  // without checking anything.
  EXPECT_GT(calls, 0u);
}

}  // namespace
}  // namespace kiv::wire
