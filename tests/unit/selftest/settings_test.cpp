// The self-test settings: the key=value file, the environment, their errors.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "kiv/error.hpp"
#include "kiv/selftest.hpp"

namespace kiv::testing {
namespace {

// The fixture both clears and restores exactly this list, so a variable missing from it would let
// the caller's environment leak into the tests.
const char* const kVariables[] = {"KIV_SELFTEST_SETTINGS",    "KIV_SELFTEST_SERVER",
                                  "KIV_SELFTEST_ADMIN_USER",  "KIV_SELFTEST_ADMIN_PASSWORD",
                                  "KIV_SELFTEST_WRONG_USER",  "KIV_SELFTEST_SECOND_SERVER",
                                  "KIV_SELFTEST_SECOND_USER", "KIV_SELFTEST_SECOND_PASSWORD"};

// Clears the self-test variables for the test and puts them back after it;
// writes settings files into a temporary folder.
class SettingsTest : public ::testing::Test {
 protected:
  // Only variables that were set get an entry in saved_, which keeps "unset" apart from "set but
  // empty".
  SettingsTest() {
    for (const char* name : kVariables) {
      // The value is copied into a string before unsetenv, after which the pointer from getenv may
      // no longer be used.
      if (const char* value = getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    // Process id and test name keep tests that run in parallel out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("kiv-selftest-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  ~SettingsTest() override {
    // Clearing comes first so that a variable set by the test but absent before it ends up unset
    // again.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }

  // Writes under one fixed name, so a second call in the same test replaces the first file. Binary
  // mode keeps "\r\n" as given, and the temporary stream is closed before the path is returned.
  std::string File(const std::string& text) {
    auto path = (folder_ / "selftest.conf").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Gives no value when loading succeeds; an exception of another type passes through and fails
  // the test.
  static std::optional<Error> ErrorOf(const std::string& path) {
    try {
      LoadComponentTestSettings(path);
    } catch (const Error& e) {
      return e;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, std::string> saved_;
  std::filesystem::path folder_;
};

// Spaces around a key and the carriage return at a line's end are dropped, but spaces in a value
// stay, and an empty value is accepted.
TEST_F(SettingsTest, FileGivesEveryKey) {
  auto s =
      LoadComponentTestSettings(File("# self-test portal\n"
                                     "   # indented comment\n"
                                     "\n"
                                     "KIV_SELFTEST_SERVER=plant\r\n"
                                     "  KIV_SELFTEST_ADMIN_USER =admin\n"
                                     "KIV_SELFTEST_ADMIN_PASSWORD= a=b, c \n"
                                     "KIV_SELFTEST_WRONG_USER=nobody\n"
                                     "KIV_SELFTEST_SECOND_SERVER=second\n"
                                     "KIV_SELFTEST_SECOND_USER=selftest\n"
                                     "KIV_SELFTEST_SECOND_PASSWORD=\n"));
  EXPECT_EQ(s.testServer, "plant");
  EXPECT_EQ(s.adminUser, "admin");
  EXPECT_EQ(s.adminPassword, " a=b, c ");  // everything after the first '='
  EXPECT_EQ(s.wrongUser, "nobody");
  EXPECT_EQ(s.secondServer, "second");
  EXPECT_EQ(s.secondUser, "selftest");
  EXPECT_EQ(s.secondPassword, "");
}

// The admin user is in both places and the environment's "root" wins; "plant" comes from the file
// alone, "pw2" from the environment alone, and the wrong user, given by neither, stays empty.
TEST_F(SettingsTest, EnvironmentOverridesTheFileNamedByTheEnvironment) {
  const auto path = File("KIV_SELFTEST_SERVER=plant\nKIV_SELFTEST_ADMIN_USER=admin\n");
  setenv("KIV_SELFTEST_SETTINGS", path.c_str(), 1);
  setenv("KIV_SELFTEST_ADMIN_USER", "root", 1);
  setenv("KIV_SELFTEST_SECOND_PASSWORD", "pw2", 1);
  for (const auto& s : {LoadComponentTestSettings(), ComponentTest::Create()->Settings()}) {
    EXPECT_EQ(s.testServer, "plant");
    EXPECT_EQ(s.adminUser, "root");
    EXPECT_EQ(s.secondPassword, "pw2");
    EXPECT_EQ(s.wrongUser, "");
  }
}

TEST_F(SettingsTest, NothingConfiguredGivesEmptySettings) {
  auto s = LoadComponentTestSettings();
  EXPECT_EQ(s.testServer, "");
  EXPECT_EQ(s.adminPassword, "");
  EXPECT_EQ(s.secondServer, "");
}

TEST_F(SettingsTest, BadFilesRaiseWithoutShowingValues) {
  const struct {
    std::string text;
    std::int32_t number;
    std::string description;
  } cases[] = {
      {"KIV_SELFTEST_SERVER=plant\nsecret-password\n", 5, "Malformed self-test setting on line 2"},
      {"KIV_SELFTEST_ADMN_PASSWORD=secret\n", 5,
       "Unknown self-test setting 'KIV_SELFTEST_ADMN_PASSWORD' on line 1"},
  };
  for (const auto& c : cases) {
    auto error = ErrorOf(File(c.text));
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->Number(), c.number);
    EXPECT_EQ(error->Source(), "KivClient.ComponentTest");
    // rfind from position 0 can match only at the start, so this is a prefix check and more text
    // may follow.
    EXPECT_EQ(error->Description().rfind(c.description, 0), 0u) << error->Description();
    EXPECT_EQ(error->Description().find("secret"), std::string::npos);
  }
  // An empty file is written, but the path with the added suffix names a neighbour that does not
  // exist.
  auto missing = ErrorOf(File("") + ".missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Number(), 75);
}

TEST_F(SettingsTest, CreateRaisesForAnUnreadableSettingsFile) {
  setenv("KIV_SELFTEST_SETTINGS", "/nonexistent/selftest.conf", 1);
  try {
    ComponentTest::Create();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 75);
  }
}

}  // namespace
}  // namespace kiv::testing
