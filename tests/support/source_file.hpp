// The text of a file of the source tree, for tests that hold documents and
// copies kept in other languages to the code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kiv::testing {

// relative: a path from the top of the source tree.
inline std::filesystem::path SourcePath(const std::string& relative) {
  return std::filesystem::path(__FILE__).parent_path() / "../.." / relative;
}

inline std::string SourceFile(const std::string& relative) {
  const auto path = SourcePath(relative);
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace kiv::testing
