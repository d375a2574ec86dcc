// The JSON reader against the grammar: what it accepts reads exactly as a
// reference parser reads it; what it refuses the reference refuses too
// (apart from nesting beyond the limit and numbers beyond a double).
#include "wire/json_reader.hpp"

#include <gtest/gtest.h>

namespace kiv::wire {
namespace {

TEST(JsonReader, ReadsWhatTheReferenceReads) {
  const char* valid[] = {
      "0",
      "-0",
      "-0.0",
      "123",
      "-9223372036854775808",
      "9223372036854775807",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "1.5e-3",
      "1E+2",
      "0.30000000000000004",
      "2.2250738585072014e-308",
      "5e-324",
      "1.7976931348623157e308",
      "true",
      "false",
      "null",
      R"("")",
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0000\u00e9\u20AC\ud83d\ude00")",
      "\"Pumpe S\xC3\xBC"
      "d\"",
      " \t\r\n[ 1 , [ ] , { } , { \"a\" : [ null ] } ] \n",
      R"({"a":1,"a":2})",
      R"({"b":{"c":{"d":[1,2,{"e":"f"}]}}})",
  };
  for (const char* text : valid) {
    EXPECT_EQ(ReadJson(text, 64), Json::parse(text)) << text;
  }
}

TEST(JsonReader, RefusesWhatTheReferenceRefuses) {
  const std::string invalid[] = {
      "",
      " ",
      "01",
      "-",
      "+1",
      "1.",
      ".5",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "tru",
      "nul",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{a:1}",
      "{'a':1}",
      "[1]]",
      "[1] x",
      "\"unterminated",
      "\"bad \\x escape\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800\\ue000\"",  // above the low surrogates
      "\"tab\tinside\"",
      "\"\xff\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      std::string("[1,\0]", 5),
  };
  for (const auto& text : invalid) {
    EXPECT_THROW(ReadJson(text, 64), DecodeError) << text;
    EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
  }
}

// Long runs of plain text are skipped a word at a time: every byte that
// needs a look must still be seen, wherever in a word it falls.
TEST(JsonReader, ReadsBytesInLongTextsWhereverTheyFall) {
  const std::string specials[] = {"\"", "\\n", "\\u00e9", "\x7f", "\xC3\xA9", "\t", "\x1f", "\xff"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at < 18; ++at) {
      auto text = "\"" + std::string(at, 'a') + special + std::string(20, 'b') + "\"";
      auto reference = Json::parse(text, nullptr, false);
      if (reference.is_discarded()) {
        EXPECT_THROW(ReadJson(text, 8), DecodeError) << text;
      } else {
        EXPECT_EQ(ReadJson(text, 8), reference) << text;
      }
    }
  }
}

TEST(JsonReader, LimitsOfItsOwn) {
  EXPECT_NO_THROW(ReadJson(std::string(8, '[') + std::string(8, ']'), 8));
  EXPECT_THROW(ReadJson(std::string(9, '[') + std::string(9, ']'), 8), DecodeError);
  EXPECT_THROW(ReadJson(std::string(1'000'000, '['), 256), DecodeError);
  EXPECT_THROW(ReadJson("1e400", 8), DecodeError);
  EXPECT_THROW(ReadJson("-1e400", 8), DecodeError);
  EXPECT_EQ(ReadJson("1e-400", 8), Json(0.0));
  EXPECT_EQ(ReadJson("0.000e99999", 8), Json(0.0));
}

TEST(JsonReader, BudgetCountsValuesObjectsAndMembers) {
  struct Case {
    const char* text;
    std::size_t cost;  // values, an object 4 more, each member 4
  };
  const Case cases[] = {
      {"0", 1},
      {"[0,0,0]", 4},
      {"[[],[[]]]", 4},
      {"{}", 5},
      {R"({"a":[1]})", 11},
      {R"([{},{"b":null}])", 16},
      {R"("a long text is one value")", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadJson(c.text, {8, c.cost}), Json::parse(c.text));
    EXPECT_THROW(ReadJson(c.text, {8, c.cost - 1}), BudgetError);
  }
  // Depth is bounded as before, whatever the budget of values.
  EXPECT_NO_THROW(ReadJson("[[[]]]", {3, 3}));
  EXPECT_THROW(ReadJson("[[[[]]]]", {3, 100}), DecodeError);
}

TEST(JsonReader, StopsAtTheBudgetBeforeReadingOn) {
  // Far more values than allowed, and malformed at the end: the budget is
  // spent first, so the reader never gets there.
  auto text = "[" + std::string(2'000'000, '0') + "]";
  for (std::size_t i = 2; i < text.size() - 1; i += 2) text[i] = ',';
  text.back() = 'x';
  EXPECT_THROW(ReadJson(text, {4, 1000}), BudgetError);
}

}  // namespace
}  // namespace kiv::wire
