/*
 * Checks what DecimalSeparator() reports under a changed environment, under an override, and when
 * another thread changes the override between two reads. The environment tests share a fixture
 * that clears the locale variables first, so the machine's own settings do not decide the result.
 * After each setenv they call OverrideDecimalSeparator(std::nullopt) before reading again.
 */
#include "kiv/locale.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/locale_override.hpp"

namespace kiv {
namespace {

// Sets the locale variables for one test and puts the old values back.
class EnvironmentLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The text is copied before unsetenv, because the pointer from getenv may not outlive a
      // change to the environment. A nullopt marks a variable that was not set, as distinct from
      // one set to empty text.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    OverrideDecimalSeparator(std::nullopt);
  }

  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(EnvironmentLocale, FallsBackToAPointWithoutAnInstalledLocale) {
  OverrideDecimalSeparator(std::nullopt);
  EXPECT_EQ(DecimalSeparator(), ".");
  setenv("LANG", "xx_NOWHERE.UTF-8", 1);
  OverrideDecimalSeparator(std::nullopt);
  EXPECT_EQ(DecimalSeparator(), ".");
  setenv("LC_ALL", "C.UTF-8", 1);
  OverrideDecimalSeparator(std::nullopt);
  EXPECT_EQ(DecimalSeparator(), ".");
}

TEST_F(EnvironmentLocale, TheOverrideWinsUntilCleared) {
  {
    testing::ScopedDecimalSeparator comma(",");
    EXPECT_EQ(DecimalSeparator(), ",");
    OverrideDecimalSeparator("'");
    EXPECT_EQ(DecimalSeparator(), "'");
  }
  EXPECT_EQ(DecimalSeparator(), ".");
}

// A thread that has read the separator once sees a later override.
TEST(DecimalSeparator, AnOverrideReachesThreadsThatReadBefore) {
  testing::ScopedDecimalSeparator semicolon(";");
  std::promise<std::string> first;
  std::promise<void> overridden;
  std::string second;
  std::thread reader([&] {
    first.set_value(DecimalSeparator());
    // Holds the second read back until the main thread has replaced ";" with ",".
    overridden.get_future().wait();
    second = DecimalSeparator();
  });
  EXPECT_EQ(first.get_future().get(), ";");
  OverrideDecimalSeparator(",");
  overridden.set_value();
  // Joining first makes the reader's write to second visible here without a data race.
  reader.join();
  EXPECT_EQ(second, ",");
}

}  // namespace
}  // namespace kiv
