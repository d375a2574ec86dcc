/*
 * Checks the text helpers on UTF-8 strings: case folding, case-blind key comparison and trimming.
 * Folding maps one character to one character and copies malformed bytes unchanged, and key
 * comparison follows the same rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiv/variant.hpp"

namespace kiv {
namespace {

TEST(UCase, FoldsNonAsciiLettersOneForOne) {
  EXPECT_EQ(UCase("Pumpe Süd"), "PUMPE SÜD");
  EXPECT_EQ(LCase("PUMPE SÜD"), "pumpe süd");
  // A one-for-one mapping cannot turn ß into SS, so it stays.
  EXPECT_EQ(UCase("ßé"), "ßÉ");
  EXPECT_EQ(UCase("ǆemal"), "ǄEMAL");
  EXPECT_EQ(LCase("ΑΒΓ Ё"), "αβγ ё");
  EXPECT_EQ(UCase("ı"), "I");
  EXPECT_EQ(UCase(""), "");
  EXPECT_EQ(UCase("tank 1.2"), "TANK 1.2");
}

// A stray byte or cut-off sequence must not swallow the letter after it.
TEST(UCase, PassesInvalidBytesThrough) {
  const std::string invalid =
      "a\xFF"
      "b\xC3"
      "c\xE2\x82";
  EXPECT_EQ(UCase(invalid),
            "A\xFF"
            "B\xC3"
            "C\xE2\x82");
  EXPECT_EQ(LCase("\xC0\xAF"
                  "X"),
            "\xC0\xAF"
            "x");
}

TEST(KeysEqual, IgnoresLetterCaseIncludingNonAscii) {
  EXPECT_TRUE(KeysEqual("Pumpe Süd", "PUMPE SÜD"));
  EXPECT_TRUE(KeysEqual("i123", "I123"));
  EXPECT_TRUE(KeysEqual("", ""));
  EXPECT_TRUE(KeysEqual("Δέλτα", "ΔΈΛΤΑ"));
  EXPECT_FALSE(KeysEqual("Pumpe Süd", "PUMPE SUD"));
  EXPECT_FALSE(KeysEqual("I12", "I123"));
  EXPECT_FALSE(KeysEqual("abc", "abd"));
  // These two differ by 32, like a letter pair, but are not letters.
  EXPECT_FALSE(KeysEqual("a@", "a`"));
  EXPECT_TRUE(KeysEqual("x\xFF", "X\xFF"));
  EXPECT_FALSE(KeysEqual("x\xFF", "x\xFE"));
  EXPECT_FALSE(KeysEqual("\xC3", "\xC3\xA4"));
}

TEST(Trim, RemovesSpacesOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

}  // namespace
}  // namespace kiv
