/*
 * Evaluates an expression in two stages: the parser builds a tree of nodes, then a recursive walk
 * computes it from the leaves up. One context lives for the whole walk and is handed to the called
 * functions.
 */
#include "kiv/expression.hpp"

#include <vector>

#include "kiv/time_zone.hpp"
#include "time/expression_operators.hpp"
#include "time/expression_parser.hpp"

namespace kiv {
namespace detail {

// The clock is read on first use and then kept, so two uses of the current time in one expression
// agree even across midnight.
Date EvaluationContext::Now() {
  if (!now_) now_ = LocalNow();
  return *now_;
}

namespace {

Variant Evaluate(const Node& node, EvaluationContext& context) {
  switch (node.kind) {
    case Node::Kind::kLiteral:
      return node.value;
    case Node::Kind::kOperator: {
      // Left before right, so that the first failure is the one raised.
      Variant left = Evaluate(node.operands[0], context);
      if (node.operands.size() == 1) return ApplyUnary(node.op, left);
      // Both operands are evaluated before the operator is applied, so no operator skips its right
      // side.
      return ApplyBinary(node.op, left, Evaluate(node.operands[1], context));
    }
    case Node::Kind::kCall:
      break;
  }
  std::vector<Variant> arguments;
  arguments.reserve(node.operands.size());
  for (const Node& operand : node.operands) arguments.push_back(Evaluate(operand, context));
  return node.function->call(arguments, context);
}

}  // namespace
}  // namespace detail

Variant EvaluateExpression(std::string_view expression) {
  const detail::Node tree = detail::ParseExpression(expression);
  detail::EvaluationContext context;
  return detail::Evaluate(tree, context);
}

}  // namespace kiv
