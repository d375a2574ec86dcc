// Reads an expression into its program, resolving every name.
#pragma once

#include <string_view>

#include "time/expression_node.hpp"

namespace kiv::detail {

// Raises 1002 for a syntax error, 28 when the text is longer than
// kMaxExpressionLength or nests deeper than kMaxExpressionDepth, 500 for an
// unknown name and 450 for a call with the wrong number of arguments.
Program ParseExpression(std::string_view expression);

// The function of a name (lower case), or nullptr.
const Function* FindFunction(std::string_view lowerName);

}  // namespace kiv::detail
