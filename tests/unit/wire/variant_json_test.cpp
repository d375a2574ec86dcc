// Typed values over the wire: the documented encodings, round trips of every
// kind, and the refusal of malformed values.
#include "wire/variant_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kiv::wire {
namespace {

// A value and its exact wire text, checked in both directions; the name labels a failure.
struct Case {
  const char* name;
  Variant value;
  const char* json;
};

TEST(VariantJson, EveryKindHasItsDocumentedForm) {
  // Null, booleans, longs, finite doubles, strings and arrays are bare JSON, and the other kinds
  // carry a "$t" tag. A whole double keeps its ".0", as in "3.0", because "3" would be read as a
  // long. Currency counts ten-thousandths, so 123400 is "12.3400"; it travels as text with four
  // decimals, which keeps even the 64-bit minimum exact.
  const Case cases[] = {
      {"empty", Variant(), R"({"$t":"empty"})"},
      {"null", Variant::Null(), "null"},
      {"true", Variant(true), "true"},
      {"int16", Variant(std::int16_t{-12}), R"({"$t":"int16","v":-12})"},
      {"long", Variant(std::int32_t{-2147483647 - 1}), "-2147483648"},
      {"single", Variant(0.5f), R"({"$t":"single","v":0.5})"},
      {"double", Variant(3.0), "3.0"},
      {"double nan", Variant(std::numeric_limits<double>::quiet_NaN()),
       R"({"$t":"double","v":"NaN"})"},
      {"double -inf", Variant(-std::numeric_limits<double>::infinity()),
       R"({"$t":"double","v":"-Infinity"})"},
      {"currency", Variant(Currency{123400}), R"({"$t":"currency","v":"12.3400"})"},
      {"currency negative", Variant(Currency{-5}), R"({"$t":"currency","v":"-0.0005"})"},
      {"currency min", Variant(Currency{INT64_MIN}),
       R"({"$t":"currency","v":"-922337203685477.5808"})"},
      {"date", Variant(Date(38291.5)), R"({"$t":"date","v":38291.5})"},
      {"string", Variant("Pumpe Süd \"1\""), R"("Pumpe Süd \"1\"")"},
      {"bytes", Variant(Bytes{0, 1, 254, 255}), R"({"$t":"bytes","v":"AAH+/w=="})"},
      {"array", Variant(VariantArray{Variant(1), Variant(VariantArray{}), Variant()}),
       R"([1,[],{"$t":"empty"}])"},
      {"nothing", Variant(ObjectPtr()), R"({"$t":"nothing"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeVariant(c.value), c.json);
    auto back = DecodeVariant(ParseJson(c.json));
    // NaN is unequal to itself, so the plain comparison would fail even for a correct round trip.
    if (auto* d = c.value.Get<double>(); d && std::isnan(*d)) {
      ASSERT_NE(back.Get<double>(), nullptr);
      EXPECT_TRUE(std::isnan(*back.Get<double>()));
    } else {
      EXPECT_EQ(back, c.value);
    }
  }
}

TEST(VariantJson, ValuesSurviveExactly) {
  // Values at the edge of precision or range: 0.1 + 0.2 needs 17 digits, 5e-324 is the smallest
  // positive double, and 1.1f must return to the same float. Byte strings of length 0, 1 and 2 go
  // through the different paddings of base64.
  const Variant values[] = {
      Variant(0.1 + 0.2),
      Variant(-0.0),
      Variant(1e300),
      Variant(5e-324),
      Variant(1.1f),
      Variant(std::int16_t{-32768}),
      Variant(Date(-1.25)),
      Variant(Date(2958465.999988426)),
      Variant(Currency{INT64_MAX}),
      Variant(std::string("\x01\ttab\nline")),
      Variant(Bytes{}),
      Variant(Bytes{7}),
      Variant(Bytes{7, 8}),
  };
  for (const auto& value : values) {
    auto back = DecodeVariant(ParseJson(EncodeVariant(value)));
    EXPECT_EQ(back, value) << EncodeVariant(value);
  }
}

TEST(VariantJson, PlainNumbersFromOtherClients) {
  EXPECT_EQ(DecodeVariant(ParseJson("7")), Variant(7));
  // One above the largest 32-bit integer, so the number becomes a double; the next line is one
  // below the smallest. Whole numbers within the range are longs.
  EXPECT_EQ(DecodeVariant(ParseJson("2147483648")), Variant(2147483648.0));
  EXPECT_EQ(DecodeVariant(ParseJson("-2147483649")), Variant(-2147483649.0));
  EXPECT_EQ(DecodeVariant(ParseJson("18446744073709551615")), Variant(18446744073709551615.0));
  // Written with an exponent, it is a double even though its value is whole.
  EXPECT_EQ(DecodeVariant(ParseJson("1e2")), Variant(100.0));
  // A reader accepts fewer than four decimals and fills them up: "7" is 70000 ten-thousandths and
  // "-1.5" is -15000.
  EXPECT_EQ(DecodeVariant(ParseJson(R"({"$t":"currency","v":"7"})")), Variant(Currency{70000}));
  EXPECT_EQ(DecodeVariant(ParseJson(R"({"$t":"currency","v":"-1.5"})")), Variant(Currency{-15000}));
}

TEST(VariantJson, DeepArraysWithinTheLimit) {
  Variant value(VariantArray{});
  // The start value is already an array, so the deepest accepted value has kMaxValueDepth + 1
  // arrays in one another.
  for (int i = 0; i < kMaxValueDepth; ++i) value = Variant(VariantArray{value});
  EXPECT_EQ(DecodeVariant(ParseJson(EncodeVariant(value))), value);
  Variant deeper(VariantArray{value});
  // The writer applies the limit too, so it does not produce text that the reader would refuse for
  // its depth.
  EXPECT_THROW(EncodeVariant(deeper), DecodeError);
}

TEST(VariantJson, MalformedValuesAreRefused) {
  // The numbers fail on range: 40000 is above 32767, 1e300 is beyond a float, and 922337203685478
  // times 10000 overflows 64 bits. Currency must be text with digits on both sides of a point and
  // at most four decimals. The byte texts have a wrong length, padding in the middle or a
  // character outside base64. In the last case one bad element spoils the whole array.
  const char* bad[] = {
      R"({})",
      R"({"$t":1})",
      R"({"$t":"bogus","v":1})",
      R"({"$t":"int16"})",
      R"({"$t":"int16","v":40000})",
      R"({"$t":"int16","v":1.5})",
      R"({"$t":"single","v":1e300})",
      R"({"$t":"double","v":"nan"})",
      R"({"$t":"double","v":true})",
      R"({"$t":"currency","v":12})",
      R"({"$t":"currency","v":"1.23456"})",
      R"({"$t":"currency","v":"1."})",
      R"({"$t":"currency","v":".5"})",
      R"({"$t":"currency","v":"--1"})",
      R"({"$t":"currency","v":"1e5"})",
      R"({"$t":"currency","v":"922337203685478"})",
      R"({"$t":"date","v":"2004-10-31"})",
      R"({"$t":"bytes","v":"AAH"})",
      R"({"$t":"bytes","v":"AA=A"})",
      R"({"$t":"bytes","v":"A*=="})",
      R"({"$t":"bytes","v":5})",
      R"({"$t":"recordset"})",
      R"([1,{"$t":"bogus"}])",
  };
  for (const char* json : bad) {
    EXPECT_THROW(DecodeVariant(ParseJson(json)), DecodeError) << json;
  }
}

TEST(VariantJson, HostileDocumentsAreRefusedBeforeParsing) {
  // Such nesting has to end in a DecodeError and not in an exhausted stack.
  EXPECT_THROW(ParseJson(std::string(100000, '[')), DecodeError);
  EXPECT_THROW(ParseJson("[1,"), DecodeError);
  EXPECT_THROW(ParseJson(""), DecodeError);
  // The text ends in the middle of an escape, with nothing after the backslash.
  EXPECT_THROW(ParseJson("\"\\"), DecodeError);
  std::string nested;
  // Runs kMaxValueDepth + 2 times, one level more than the deepest accepted array. The brackets
  // are balanced, so depth is the only reason for refusal.
  for (int i = 0; i <= kMaxValueDepth + 1; ++i) nested += "[";
  for (int i = 0; i <= kMaxValueDepth + 1; ++i) nested += "]";
  EXPECT_THROW(DecodeVariant(ParseJson(nested)), DecodeError);
  // Brackets inside texts do not count as nesting.
  EXPECT_EQ(DecodeVariant(ParseJson("\"" + std::string(100000, '[') + "\"")),
            Variant(std::string(100000, '[')));
}

TEST(VariantJson, InvalidUtf8IsReplacedNotFatal) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // Invalid input costs one U+FFFD per byte, not per sequence: the surrogate's three bytes give
  // three. Valid characters of two, three and four bytes stay as they are. The explicit length of
  // 10 keeps the text from ending at its embedded zero.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff", "a" + kFffd},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC0\xAF", kFffd + kFffd},                          // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // beyond U+10FFFF
      {"x\xE2\x82", "x" + kFffd + kFffd},                   // cut short
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
  };
  for (const auto& [text, expected] : cases) {
    auto json = EncodeVariant(Variant(text));
    // Compared with the repaired text, not the input, since the bad bytes cannot be recovered.
    EXPECT_EQ(DecodeVariant(ParseJson(json)), Variant(expected)) << json;
  }
}

}  // namespace
}  // namespace kiv::wire
