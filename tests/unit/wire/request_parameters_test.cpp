// The Python and JavaScript copies of the request parameters against the
// library's list (the same names with the same types in the same order, the
// same aggregates and the same UTC text form), and the viewer's aggregate
// choices and docs/portal.md's table of parameters against it.
#include "wire/request_parameters.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/source_file.hpp"

namespace kiv::wire {
namespace {

// The text between start and the next stop after it.
std::string Between(const std::string& text, const std::string& start, const std::string& stop) {
  auto from = text.find(start);
  EXPECT_NE(from, std::string::npos) << start;
  if (from == std::string::npos) return {};
  from += start.size();
  return text.substr(from, text.find(stop, from) - from);
}

// Every match of pattern, its groups joined by " ".
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex regex(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), regex), end; it != end; ++it) {
    std::string joined;
    for (std::size_t group = 1; group < it->size(); ++group) {
      joined += (group > 1 ? " " : "") + (*it)[group].str();
    }
    found.push_back(joined);
  }
  return found;
}

// Where a copy keeps each part, and how one entry of it reads.
struct Copy {
  std::string file;
  std::string parametersStart, parametersStop, parameter;
  std::string aggregatesStart, aggregatesStop, aggregate;
  std::string name;  // the constant of one name
  std::string utcForm;
};

TEST(RequestParameters, ThePythonAndViewerCopiesMatchTheLibrarysList) {
  std::vector<std::string> parameters, names, aggregates;
  for (const auto& [name, type] : kRequestParameters) {
    parameters.push_back(std::string(name) + " " + std::string(type));
    names.emplace_back(name);
  }
  for (auto aggregate : kAggregates) aggregates.emplace_back(aggregate);
  const std::vector<std::string> utcForm{std::string(kUtcTextForm)};

  const Copy copies[] = {
      {.file = "python/kivclient/request_parameters.py",
       .parametersStart = "REQUEST_PARAMETERS = {",
       .parametersStop = "}",
       .parameter = R"re("(\w+)": "(\w+)")re",
       .aggregatesStart = "AGGREGATES = (",
       .aggregatesStop = ")",
       .aggregate = R"re("(\w+)")re",
       .name = R"re(\n[A-Z_]+ = "(\w+)")re",
       .utcForm = R"re(UTC_TEXT_FORM = "([^"]*)")re"},
      {.file = "portal/viewer/web/src/request_parameters.js",
       .parametersStart = "kRequestParameters = [",
       .parametersStop = "];",
       .parameter = R"re(\['(\w+)', '(\w+)'\])re",
       .aggregatesStart = "kAggregates = [",
       .aggregatesStop = "]",
       .aggregate = R"re('(\w+)')re",
       .name = R"re(export const k\w+ = '(\w+)';)re",
       .utcForm = R"re(kUtcTextForm = '([^']*)')re"},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.file);
    const auto text = testing::SourceFile(copy.file);
    EXPECT_EQ(Matches(Between(text, copy.parametersStart, copy.parametersStop), copy.parameter),
              parameters);
    EXPECT_EQ(Matches(Between(text, copy.aggregatesStart, copy.aggregatesStop), copy.aggregate),
              aggregates);
    EXPECT_EQ(Matches(text, copy.name), names);
    EXPECT_EQ(Matches(text, copy.utcForm), utcForm);
  }
}

TEST(RequestParameters, TheViewersChoicesAndThePortalDocumentFollowTheList) {
  std::vector<std::string> names, aggregates;
  for (const auto& parameter : kRequestParameters) names.emplace_back(parameter.name);
  for (auto aggregate : kAggregates) aggregates.emplace_back(aggregate);
  const auto page = testing::SourceFile("portal/viewer/web/src/index.html");
  EXPECT_EQ(Matches(Between(page, "<select id=\"aggregate\">", "</select>"), "<option>(\\w+)</"),
            aggregates);
  const auto document = testing::SourceFile("docs/portal.md");
  EXPECT_EQ(Matches(Between(document, "#### Request parameters", "\n\n#"), "\n\\| `(\\w+)` \\|"),
            names);
}

}  // namespace
}  // namespace kiv::wire
