// The deepest nesting the evaluator accepts evaluates on a thread with a
// 256 KiB stack; one level more is refused with error 28 before anything is
// evaluated. Besides the unit test program, this file is built on its own
// with the evaluator optimised under ASan and UBSan, whose frames are
// largest (tests/CMakeLists.txt), so that nesting is shown to cost no stack
// in any build.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "kiv/error.hpp"
#include "kiv/expression.hpp"

namespace kiv {
namespace {

constexpr std::size_t kSmallStack = 256 * 1024;

// Runs work to its end on a new thread with a stack of kSmallStack bytes.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct DepthCase {
  const char* name;
  // The expression with `levels` levels of nesting below its top level.
  std::function<std::string(int levels)> make;
  Variant deepest;  // the value at the deepest accepted nesting
};

class ExpressionDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ExpressionDepth, TheDeepestAcceptedFitsASmallStackAndOneMoreIsRefused) {
  // The top level counts as one.
  const int deepest = kMaxExpressionDepth - 1;
  const auto& c = GetParam();
  Variant value;
  std::int32_t raised = 0;
  std::int32_t refused = 0;
  OnSmallStack([&] {
    try {
      value = EvaluateExpression(c.make(deepest));
    } catch (const Error& e) {
      raised = e.Number();
    }
    try {
      EvaluateExpression(c.make(deepest + 1));
    } catch (const Error& e) {
      refused = e.Number();
    }
  });
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(value, c.deepest);
  EXPECT_EQ(refused, ExpressionError::kOutOfStackSpace);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ExpressionDepth,
    ::testing::Values(
        DepthCase{"Brackets", [](int n) { return Repeat("(", n) + "1" + Repeat(")", n); },
                  Variant(std::int16_t{1})},
        DepthCase{"BracketedProducts",  // two levels each: the bracket and the "*"
                  [](int n) {
                    return Repeat("(", n % 2) + Repeat("(1 * ", n / 2) + "1" + Repeat(")", n / 2) +
                           Repeat(")", n % 2);
                  },
                  Variant(std::int16_t{1})},
        DepthCase{"Negations", [](int n) { return Repeat("-", n) + "1"; },
                  Variant(std::int16_t{-1})},
        DepthCase{"Nots", [](int n) { return Repeat("Not ", n) + "True"; }, Variant(false)},
        DepthCase{"Calls", [](int n) { return Repeat("Abs(", n) + "1" + Repeat(")", n); },
                  Variant(std::int16_t{1})},
        DepthCase{"AdditionChain", [](int n) { return "1" + Repeat(" + 1", n); },
                  Variant(std::int16_t{100})},
        DepthCase{"PowerChain", [](int n) { return "2" + Repeat(" ^ 1", n); }, Variant(2.0)},
        DepthCase{"BracketsAndNegations",
                  [](int n) {
                    std::string text;
                    for (int i = 0; i < n; ++i) text += i % 2 == 0 ? "(" : "-";
                    return text + "1" + Repeat(")", (n + 1) / 2);
                  },
                  Variant(std::int16_t{-1})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv
