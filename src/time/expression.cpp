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

// Runs the program on a stack of values. Operands are evaluated left before
// right, each before what applies to it, so the first failure is the one
// raised.
Variant Run(const Program& program, EvaluationContext& context) {
  std::vector<Variant> stack;
  for (const Step& step : program) {
    switch (step.kind) {
      case Step::Kind::kLiteral:
        stack.push_back(step.value);
        break;
      case Step::Kind::kUnary:
        stack.back() = ApplyUnary(step.op, stack.back());
        break;
      case Step::Kind::kBinary: {
        const Variant right = std::move(stack.back());
        stack.pop_back();
        stack.back() = ApplyBinary(step.op, stack.back(), right);
        break;
      }
      case Step::Kind::kCall: {
        const std::size_t first = stack.size() - step.arguments;
        Variant result = step.function->call(
            std::span<const Variant>(stack.data() + first, step.arguments), context);
        stack.resize(first);
        stack.push_back(std::move(result));
        break;
      }
    }
  }
  return std::move(stack.back());
}

}  // namespace
}  // namespace detail

Variant EvaluateExpression(std::string_view expression) {
  const detail::Program program = detail::ParseExpression(expression);
  detail::EvaluationContext context;
  return detail::Run(program, context);
}

}  // namespace kiv
