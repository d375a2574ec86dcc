// Splits an expression into tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kiv/variant.hpp"

namespace kiv::detail {

struct Token {
  enum class Kind {
    kEnd,
    kLiteral,  // a number, text or date: value
    kName,     // a name or keyword: text
    kSymbol,   // an operator or punctuation: text ("<=", "(", ...)
  };
  Kind kind = Kind::kEnd;
  Variant value;
  std::string text;
};

// All tokens, ending with kEnd. Raises 1002 for a character or literal that
// cannot be read, 6 for a number literal beyond the Double range (or a hex or
// octal literal beyond 32 bits).
std::vector<Token> Tokenize(std::string_view expression);

// Raises the evaluator's syntax error.
[[noreturn]] void RaiseSyntaxError();

}  // namespace kiv::detail
