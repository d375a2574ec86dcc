/*
 * Runs short source texts through the expression evaluator and compares each outcome with a table
 * row holding either a value or an error number. Expected values are spelled with explicit C++
 * types, so the tables also record whether a result is a 16-bit integer, a 32-bit integer or a
 * double. The value tables go from literals through precedence and result types to Null; the error
 * table then mixes failures of reading with failures of calculating. Size limits and the user's
 * decimal separator come last.
 */
#include "kiv/expression.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/locale_override.hpp"
#include "support/raised_error.hpp"
#include "support/zones.hpp"
#include "unit/time/expression_cases.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::ExpectErrors;
using testing::ExpectValues;
using testing::RaisedNumber;

Variant Eval(std::string_view text) {
  return EvaluateExpression(text);
}

// A decimal integer takes the narrowest type that holds it: 12 fits 16 bits, 40000 passes 32767
// and needs 32, and 3000000000 passes 2147483647 and becomes a double. Hex digits are a bit
// pattern instead, so &HFFFF fills 16 bits and reads as -1, while &H10000 needs a 17th bit and
// gives 65536. A trailing & forces 32 bits even on a small number. A time alone is a fraction of
// day 0.
TEST(Expression, Literals) {
  ExpectValues({
      {"12", std::int16_t{12}},
      {"40000", std::int32_t{40000}},
      {"3000000000", 3e9},
      {"12.5", 12.5},
      {".5", 0.5},
      {"1E3", 1000.0},
      {"1.5e-2", 0.015},
      {"&H1F", std::int16_t{31}},
      {"&HFFFF", std::int16_t{-1}},
      {"&H10000", std::int32_t{65536}},
      {"&HFFFFFFFF", std::int32_t{-1}},
      {"&HFF&", std::int32_t{255}},
      {"&O17", std::int16_t{15}},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"\"", ""},
      {"#2004-10-31 02:30:00#", At(2004, 10, 31, 2, 30)},
      {"#10/31/2004#", At(2004, 10, 31)},
      {"#14:30#", Date(14.5 / 24)},
      {"#Oct 31, 2004#", At(2004, 10, 31)},
      {"#31 October 2004#", At(2004, 10, 31)},
      {"#October 31, 2004 2:30 PM#", At(2004, 10, 31, 14, 30)},
      {"True", true},
      {"FALSE", false},
      {"Empty", Variant()},
      {"null", Variant::Null()},
      {"  ( 7 )  ", std::int16_t{7}},
  });
}

// Negation binds tighter than ^, so -2^2 is (-2)^2 = 4, and equal operators group from the left,
// so 2^3^2 is 8^2 = 64. Integer division ranks between * and Mod: 7 Mod 4\2 is 7 Mod 2 = 1. The
// logical operators rank Not, And, Or, Xor, Eqv, Imp, tightest first: False Imp False Eqv False is
// False Imp True, hence True, where grouping from the left would give False.
TEST(Expression, PrecedenceNegationFirstAndLeftToRight) {
  ExpectValues({
      {"-2^2", 4.0},
      {"2^-1", 0.5},
      {"2^3^2", 64.0},
      {"-2*3", std::int16_t{-6}},
      {"1+2*3", std::int16_t{7}},
      {"(1+2)*3", std::int16_t{9}},
      {"2*3^2", 18.0},
      {"7\\2*3", std::int16_t{1}},  // * before \ .
      {"7 Mod 4\\2", std::int16_t{1}},
      {"1+7 Mod 4", std::int16_t{4}},
      {"10-4-3", std::int16_t{3}},
      {"12/2/3", 2.0},
      {"1+2 & 3", "33"},
      {"1 & 2 = 12", false},  // & before =, and "12" (text) is not 12
      {"1 + 1 = 2", true},
      {"Not 1 = 2", true},
      {"Not True And False", false},
      {"True Or True And False", true},
      {"True Xor True Or True", false},
      {"False Imp False Eqv False", true},
      {"Not Not True", true},
      {"- -3", std::int16_t{3}},
  });
}

TEST(Expression, ResultTypes) {
  // With + the operand kinds decide: two texts are joined, but a text beside a number is converted
  // and added. True is -1, all bits set, which is why True And 3 keeps the whole 3.
  ExpectValues({
      {"32767 + 1", std::int32_t{32768}},
      {"-32768 - 1", std::int32_t{-32769}},
      {"200 * 200", std::int32_t{40000}},
      {"2147483647 + 1", 2147483648.0},
      {"-(-32768)", std::int32_t{32768}},
      {"6 / 3", 2.0},
      {"2 ^ 2", 4.0},
      {"True + True", std::int16_t{-2}},
      {"Empty + Empty", std::int16_t{0}},
      {"Empty + 5", std::int16_t{5}},
      {"\"a\" + \"b\"", "ab"},
      {"\"1\" + 2", 3.0},
      {"\"1\" + \"2\"", "12"},
      {"Empty + \"x\"", "x"},
      {"\"5\" - \"3\"", 2.0},
      {"#2004-10-31# + 1", At(2004, 11, 1)},
      {"#2004-10-31# - 0.5", At(2004, 10, 30, 12)},
      {"1 + #2004-10-31#", At(2004, 11, 1)},
      {"#2004-11-01# - #2004-10-31 12:00#", 0.5},
      {"7 \\ 2", std::int16_t{3}},
      {"-7 \\ 2", std::int16_t{-3}},
      {"7.6 \\ 2", std::int32_t{4}},  // rounded operands, a Long
      {"100000 \\ 3", std::int32_t{33333}},
      {"-7 Mod 3", std::int16_t{-1}},
      {"5.5 Mod 3", std::int32_t{0}},
      {"3 = 3.0", true},
      {"\"a\" < \"b\"", true},
      {"\"a\" = \"A\"", false},
      {"1 < \"0\"", true},
      {"Empty = 0", true},
      {"Empty = \"\"", true},
      {"#2004-10-31# > 38290", true},
      {"True = -1", true},
      {"5 And 3", std::int16_t{1}},
      {"5 Or 3", std::int16_t{7}},
      {"5 Xor 3", std::int16_t{6}},
      {"Not 0", std::int16_t{-1}},
      {"Not 70000", std::int32_t{-70001}},
      {"True And 3", std::int16_t{3}},
      {"1.5 + 1", 2.5},
  });
}

// Null spreads unless the other operand settles the answer alone: False decides And, True decides
// Or, and a False left side or a True right side decides Imp. The & operator treats a single Null
// as empty text and gives Null only for two of them. Null / 0 is Null, not a division error.
TEST(Expression, NullPropagates) {
  ExpectValues({
      {"Null + 1", Variant::Null()},
      {"1 - Null", Variant::Null()},
      {"Null * 2", Variant::Null()},
      {"Null / 0", Variant::Null()},
      {"-Null", Variant::Null()},
      {"Null & \"a\"", "a"},
      {"Null & Null", Variant::Null()},
      {"Null = Null", Variant::Null()},
      {"Null <> 1", Variant::Null()},
      {"Not Null", Variant::Null()},
      {"Null And False", false},
      {"Null And True", Variant::Null()},
      {"Null Or True", true},
      {"Null Or False", Variant::Null()},
      {"Null Xor True", Variant::Null()},
      {"False Imp Null", true},
      {"True Imp Null", Variant::Null()},
      {"Null Imp True", true},
      {"Null And 0", std::int16_t{0}},
  });
}

// The whole text is read before anything is calculated, so a syntax error at the end wins over a
// division by zero at the start. An unknown name is reported even when its bracket stays open, as
// in "foo(". A bare function name counts as a call without arguments, so Year gives an argument
// count error, not an unknown name.
TEST(Expression, Errors) {
  ExpectErrors({
      {"1/0", ErrorNumber::kDivisionByZero},
      {"0/0", ErrorNumber::kOverflow},
      {"5 \\ 0", ErrorNumber::kDivisionByZero},
      {"5 Mod 0", ErrorNumber::kDivisionByZero},
      {"\"a\" * 2", ErrorNumber::kTypeMismatch},
      {"\"a\" - \"b\"", ErrorNumber::kTypeMismatch},
      {"1 + \"x\"", ErrorNumber::kTypeMismatch},
      {"1E308 * 10", ErrorNumber::kOverflow},
      {"1E999", ErrorNumber::kOverflow},
      {"&H100000000", ErrorNumber::kOverflow},
      {"(-8) ^ 0.5", ErrorNumber::kInvalidArgument},
      {"0 ^ -1", ErrorNumber::kInvalidArgument},
      {"3000000000 \\ 1", ErrorNumber::kOverflow},
      {"#9999-12-31# + 1", ErrorNumber::kOverflow},
      {"1 +", ExpressionError::kSyntax},
      {"(1", ExpressionError::kSyntax},
      {"1)", ExpressionError::kSyntax},
      {"\"open", ExpressionError::kSyntax},
      {"#2004-13-01#", ExpressionError::kSyntax},
      {"#2004-10-31", ExpressionError::kSyntax},
      {"#Octo 31, 2004#", ExpressionError::kSyntax},
      {"#Oct 32, 2004#", ExpressionError::kSyntax},
      {"1 2", ExpressionError::kSyntax},
      {"12abc", ExpressionError::kSyntax},
      {"1.2.3", ExpressionError::kSyntax},
      {"x = 1: y", ExpressionError::kSyntax},
      {"And", ExpressionError::kSyntax},
      {"1 ; 2", ExpressionError::kSyntax},
      {"", ExpressionError::kSyntax},
      {"1 / 0 +", ExpressionError::kSyntax},  // read before it is evaluated
      {"foo", ExpressionError::kUndefinedName},
      {"foo(", ExpressionError::kUndefinedName},
      {"CreateObject(\"WScript.Shell\")", ExpressionError::kUndefinedName},
      {"GetObject(\"x\")", ExpressionError::kUndefinedName},
      {"Execute(\"x\")", ExpressionError::kUndefinedName},
      {"Eval(\"1\")", ExpressionError::kUndefinedName},
      {"Left(\"a\")", ExpressionError::kWrongArgumentCount},
      {"Now(1)", ExpressionError::kWrongArgumentCount},
      {"Year", ExpressionError::kWrongArgumentCount},
  });
}

TEST(Expression, HostileInputIsRefusedNotFollowed) {
  // One character over the limit, all blanks. Empty text is a syntax error in the table above, so
  // this number shows that the length is what gets refused.
  EXPECT_EQ(RaisedNumber([] { Eval(std::string(kMaxExpressionLength + 1, ' ')); }),
            ExpressionError::kOutOfStackSpace);
  EXPECT_EQ(RaisedNumber([] { Eval(std::string(1000, '(') + "1" + std::string(1000, ')')); }),
            ExpressionError::kOutOfStackSpace);
  EXPECT_EQ(RaisedNumber([] { Eval(std::string(1000, '-') + "1"); }),
            ExpressionError::kOutOfStackSpace);
  // A flat chain has no brackets, yet a thousand additions must hit the limit as well.
  std::string chain = "1";
  for (int i = 0; i < 1000; ++i) chain += "+1";
  EXPECT_EQ(RaisedNumber([&] { Eval(chain); }), ExpressionError::kOutOfStackSpace);
  // Each pass wraps the previous text once more: Abs(1), then Abs(Abs(1)), up to 500 nested calls.
  std::string calls = "1";
  for (int i = 0; i < 500; ++i) calls = "Abs(" + calls + ")";
  EXPECT_EQ(RaisedNumber([&] { Eval(calls); }), ExpressionError::kOutOfStackSpace);
  // Nesting within the limit still works.
  EXPECT_EQ(Eval(std::string(30, '(') + "1" + std::string(30, ')')), Variant(std::int16_t{1}));
}

// Source literals keep the point under any user setting, while conversions between text and number
// follow the user: "1,5" is read as 1.5, and 1.5 joined to a text is written "1,5".
TEST(Expression, TextsUseTheUserSeparatorLiteralsDoNot) {
  testing::ScopedDecimalSeparator comma(",");
  ExpectValues({
      {"1.5 + 1", 2.5},
      {"\"1,5\" + 1", 2.5},
      {"1.5 & \"\"", "1,5"},
  });
}

}  // namespace
}  // namespace kiv
