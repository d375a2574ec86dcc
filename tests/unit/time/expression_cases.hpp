// Table-driven checks of expressions: the value each gives, or the error
// number each raises.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "kiv/error.hpp"
#include "kiv/expression.hpp"
#include "support/raised_error.hpp"

namespace kiv::testing {

struct ValueCase {
  const char* expression;
  Variant expected;
};

struct ErrorCase {
  const char* expression;
  std::int32_t number;
};

// Values compare by type and content: 3 (Integer) is not 3 (Long).
inline void ExpectValues(std::initializer_list<ValueCase> cases) {
  for (const auto& c : cases) {
    try {
      const Variant value = EvaluateExpression(c.expression);
      EXPECT_EQ(value, c.expected) << c.expression << " gave type "
                                   << static_cast<int>(value.Type()) << ": " << TextOf(value);
    } catch (const Error& e) {
      ADD_FAILURE() << c.expression << " raised " << e.Number() << " " << e.Description();
    }
  }
}

inline void ExpectErrors(std::initializer_list<ErrorCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedNumber([&] { EvaluateExpression(c.expression); }), c.number) << c.expression;
  }
}

}  // namespace kiv::testing
