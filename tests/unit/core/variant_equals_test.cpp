/*
 * Checks how two variants compare and which type a variant reports. Equals has three outcomes:
 * true or false for comparable values, no value when a side is Null, and error 13 for kinds that
 * have no comparison.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kiv/variant.hpp"
#include "support/raised_error.hpp"

namespace kiv {
namespace {

// Numbers compare by value across types: Currency counts ten-thousandths, so 120000 equals 12, and
// True equals -1. A text is not converted to meet a number or Boolean, so "12" differs from 12.
// Empty takes the other side's neutral value and equals 0, False and the empty text alike, but not
// a single space.
TEST(Equals, FollowsThePlatformsComparison) {
  const struct {
    Variant a;
    Variant b;
    bool expected;
  } cases[] = {
      {std::int32_t{12}, 12.0, true},
      {std::int16_t{12}, Currency{120000}, true},
      {Currency{5}, Currency{5}, true},
      {Currency{5}, Currency{6}, false},
      {true, std::int32_t{-1}, true},
      {false, 0.0, true},
      {Date(2), std::int32_t{2}, true},
      {Date(2.5), 2.5, true},
      {"abc", "abc", true},
      {"abc", "ABC", false},
      {"12", std::int32_t{12}, false},
      {std::int32_t{12}, "12", false},
      {"True", true, false},
      {Variant(), Variant(), true},
      {Variant(), std::int32_t{0}, true},
      {Variant(), "", true},
      {"", Variant(), true},
      {Variant(), std::int32_t{1}, false},
      {Variant(), " ", false},
      {Variant(), false, true},
      {1.5f, 1.5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Equals(c.a, c.b), std::optional<bool>(c.expected))
        << TextOf(c.a) << " = " << TextOf(c.b);
  }
}

// Null is not equal even to itself; the result is nullopt, which callers must tell apart from
// false.
TEST(Equals, IsNullWhenEitherSideIsNull) {
  EXPECT_EQ(Equals(Variant::Null(), Variant::Null()), std::nullopt);
  EXPECT_EQ(Equals(Variant::Null(), std::int32_t{0}), std::nullopt);
  EXPECT_EQ(Equals("", Variant::Null()), std::nullopt);
  EXPECT_EQ(Equals(Variant(), Variant::Null()), std::nullopt);
}

TEST(Equals, RaisesForValuesWithoutAComparison) {
  struct Thing : Object {};
  // Comparing an object with itself still raises, as identity is not considered.
  const Variant object(std::make_shared<Thing>());
  EXPECT_EQ(testing::RaisedNumber([&] { Equals(object, object); }), 13);
  EXPECT_EQ(testing::RaisedNumber([] { Equals(Bytes{1}, "x"); }), 13);
  EXPECT_EQ(testing::RaisedNumber([] { Equals(VariantArray{}, Variant()); }), 13);
}

TEST(Variant, ReportsItsType) {
  struct Thing : Object {};
  EXPECT_EQ(Variant().Type(), VarType::Empty);
  EXPECT_EQ(Variant::Null().Type(), VarType::Null);
  EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
  EXPECT_EQ(Variant(std::int16_t{1}).Type(), VarType::Integer);
  EXPECT_EQ(Variant(std::int32_t{1}).Type(), VarType::Long);
  EXPECT_EQ(Variant(1.0f).Type(), VarType::Single);
  EXPECT_EQ(Variant(1.0).Type(), VarType::Double);
  EXPECT_EQ(Variant(Currency{}).Type(), VarType::Currency);
  EXPECT_EQ(Variant(Date()).Type(), VarType::Date);
  EXPECT_EQ(Variant("x").Type(), VarType::String);
  EXPECT_EQ(Variant(Bytes{}).Type(), VarType::Bytes);
  EXPECT_EQ(Variant(VariantArray{}).Type(), VarType::Array);
  EXPECT_EQ(Variant(std::make_shared<Thing>()).Type(), VarType::Object);
  EXPECT_TRUE(Variant(true).IsNumber());
  EXPECT_TRUE(Variant(Currency{}).IsNumber());
  // A Date compares with numbers in Equals, yet does not count as a number here. Neither does a
  // text that holds digits.
  EXPECT_FALSE(Variant(Date()).IsNumber());
  EXPECT_FALSE(Variant("1").IsNumber());
  EXPECT_TRUE(Variant(std::make_shared<Thing>()).As<Thing>());
  EXPECT_FALSE(Variant("x").AsObject());
}

}  // namespace
}  // namespace kiv
