// The parsed form of an expression: a program of literals, operators and calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kiv/variant.hpp"

namespace kiv::detail {

enum class Operator {
  kNegate,
  kPlus,  // unary
  kNot,
  kPower,
  kMultiply,
  kDivide,
  kIntegerDivide,
  kMod,
  kAdd,
  kSubtract,
  kConcat,
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessOrEqual,
  kGreaterOrEqual,
  kAnd,
  kOr,
  kXor,
  kEqv,
  kImp,
};

// What a function needs besides its arguments.
class EvaluationContext {
 public:
  // The local time, read once per evaluation.
  Date Now();

 private:
  std::optional<Date> now_;
};

struct Function {
  std::string_view name;  // lower case
  int minArguments;
  int maxArguments;
  Variant (*call)(std::span<const Variant> arguments, EvaluationContext& context);
};

// One step of a parsed expression. An expression is a program of steps in
// postfix order (every operand before what applies to it, left before
// right), run on a stack of values: so neither reading nor evaluating nor
// freeing it recurses, and nesting costs no stack in any build.
struct Step {
  enum class Kind { kLiteral, kUnary, kBinary, kCall };
  Kind kind = Kind::kLiteral;
  Variant value;                       // kLiteral: pushed
  Operator op = Operator::kAdd;        // kUnary (on the top value), kBinary (on the top two)
  const Function* function = nullptr;  // kCall: on the top `arguments` values
  std::size_t arguments = 0;
};

using Program = std::vector<Step>;

}  // namespace kiv::detail
