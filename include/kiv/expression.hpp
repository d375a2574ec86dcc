// An evaluator for VBScript expressions, as request parameters use them
// ("=NOW()-1", "=DateAdd(\"h\", -6, Now)"). It evaluates expressions only:
// no statements, no variables, nothing that reaches files, processes, the
// network or objects. An unknown name is an error.
//
// Covered: literals (numbers, &H hex and &O octal, "texts" with "" for a
// quote, #dates# in the forms ParseDate reads, month first as #10/31/2004#,
// True, False, Empty, Null); unary - and +, ^, * /, \, Mod, + -, &, the
// comparisons, Not, And, Or, Xor, Eqv, Imp, in that order of precedence
// (negation binds before ^: -2^2 is 4; ^ groups left to right); the
// platform's type rules and Null propagation; the functions Now, Date, Time,
// DateAdd, DateDiff, DatePart, DateSerial, TimeSerial, DateValue, TimeValue,
// Year, Month, Day, Hour, Minute, Second, Weekday, CDate, CDbl, CLng, CInt,
// CStr, CBool, Int, Fix, Abs, Round, Len, Left, Right, Mid, UCase, LCase,
// Trim, LTrim, RTrim, InStr. Names ignore letter case; functions without
// arguments may be written with or without "()". Number literals always use
// "."; conversions of texts use the user's decimal separator.
//
// Now, Date and Time read LocalNow() (kiv/time_zone.hpp) once per
// evaluation, so an injected clock fixes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "kiv/export.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// Errors of the evaluator besides the platform's conversion and arithmetic
// errors (5 invalid argument, 6 overflow, 11 division by zero, 13 type
// mismatch, 94 invalid use of Null).
namespace ExpressionError {
inline constexpr std::int32_t kOutOfStackSpace = 28;  // nested too deep, or too long
inline constexpr std::int32_t kWrongArgumentCount = 450;
inline constexpr std::int32_t kUndefinedName = 500;
inline constexpr std::int32_t kSyntax = 1002;
}  // namespace ExpressionError

// Longest expression and deepest nesting that EvaluateExpression accepts;
// brackets, unary operators, arguments and each operator of a chain count.
inline constexpr std::size_t kMaxExpressionLength = 4096;
inline constexpr int kMaxExpressionDepth = 100;

// Evaluates an expression (without a leading "="). Raises kiv::Error with
// the numbers above; the whole expression is read before any of it is
// evaluated, so a syntax error wins over a runtime error.
KIV_API Variant EvaluateExpression(std::string_view expression);

}  // namespace kiv
