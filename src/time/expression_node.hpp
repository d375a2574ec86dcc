// The parsed form of an expression: a tree of literals, operators and calls.
#pragma once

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

struct Node {
  enum class Kind { kLiteral, kOperator, kCall };
  Kind kind = Kind::kLiteral;
  Variant value;                       // kLiteral
  Operator op = Operator::kAdd;        // kOperator
  const Function* function = nullptr;  // kCall
  std::vector<Node> operands;          // kOperator (1 or 2), kCall (the arguments)
};

}  // namespace kiv::detail
