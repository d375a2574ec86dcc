// Reads a fuzz corpus (fuzz/corpus/NAME) so that ordinary test builds replay
// the inputs that once found faults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

// Every file of fuzz/corpus/NAME as (file name, contents), in name order;
// empty when the folder is missing.
inline std::vector<std::pair<std::string, std::string>> ReadFuzzCorpus(const std::string& name) {
  const auto folder = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus" / name;
  std::vector<std::pair<std::string, std::string>> inputs;
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    inputs.emplace_back(
        entry.path().filename().string(),
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Runs every input of fuzz/corpus/NAME through a fuzz input function (see
// tests/support/fuzz): nothing may escape it. The corpus must not be empty.
template <typename Input>
void ReplayFuzzCorpus(const std::string& name, Input input) {
  const auto inputs = ReadFuzzCorpus(name);
  ASSERT_FALSE(inputs.empty()) << "no corpus fuzz/corpus/" << name;
  for (const auto& [file, body] : inputs) {
    SCOPED_TRACE(file);
    try {
      input(body);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    } catch (...) {
      ADD_FAILURE() << "an exception that is not std::exception";
    }
  }
}

}  // namespace kiv::testing
