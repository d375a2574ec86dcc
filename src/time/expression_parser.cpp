#include "time/expression_parser.hpp"

#include "kiv/error.hpp"
#include "kiv/expression.hpp"
#include "time/expression_lexer.hpp"

namespace kiv::detail {
namespace {

[[noreturn]] void RaiseTooDeep() {
  throw Error(ExpressionError::kOutOfStackSpace, "KivClient", "Out of stack space");
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return lower;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Node Run() {
    Node node = Expression();
    if (Current().kind != Token::Kind::kEnd) RaiseSyntaxError();
    return node;
  }

 private:
  // Counts one level of nesting while it lives.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) {
      if (++depth_ > kMaxExpressionDepth) RaiseTooDeep();
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  const Token& Current() const { return tokens_[at_]; }
  void Advance() {
    if (at_ + 1 < tokens_.size()) ++at_;
  }
  bool IsSymbol(std::string_view symbol) const {
    return Current().kind == Token::Kind::kSymbol && Current().text == symbol;
  }
  bool IsKeyword(std::string_view keyword) const {
    return Current().kind == Token::Kind::kName && Lower(Current().text) == keyword;
  }
  void Expect(std::string_view symbol) {
    if (!IsSymbol(symbol)) RaiseSyntaxError();
    Advance();
  }

  static Node Make(Operator op, Node left, Node right) {
    Node node;
    node.kind = Node::Kind::kOperator;
    node.op = op;
    node.operands.push_back(std::move(left));
    node.operands.push_back(std::move(right));
    return node;
  }
  static Node Make(Operator op, Node operand) {
    Node node;
    node.kind = Node::Kind::kOperator;
    node.op = op;
    node.operands.push_back(std::move(operand));
    return node;
  }

  // Levels from the loosest (Imp) to the tightest binary operator (^).
  enum Level {
    kImp,
    kEqv,
    kXor,
    kOr,
    kAnd,
    kNot,
    kCompare,
    kConcat,
    kAdd,
    kMod,
    kIntDiv,
    kMul,
    kPow
  };

  Node Expression() {
    Nesting nesting(depth_);
    return Binary(kImp);
  }

  // The operator at the current token for a level, if any.
  std::optional<Operator> OperatorAt(Level level) const {
    switch (level) {
      case kImp:
        if (IsKeyword("imp")) return Operator::kImp;
        break;
      case kEqv:
        if (IsKeyword("eqv")) return Operator::kEqv;
        break;
      case kXor:
        if (IsKeyword("xor")) return Operator::kXor;
        break;
      case kOr:
        if (IsKeyword("or")) return Operator::kOr;
        break;
      case kAnd:
        if (IsKeyword("and")) return Operator::kAnd;
        break;
      case kCompare:
        if (IsSymbol("=")) return Operator::kEqual;
        if (IsSymbol("<>")) return Operator::kNotEqual;
        if (IsSymbol("<")) return Operator::kLess;
        if (IsSymbol(">")) return Operator::kGreater;
        if (IsSymbol("<=")) return Operator::kLessOrEqual;
        if (IsSymbol(">=")) return Operator::kGreaterOrEqual;
        break;
      case kConcat:
        if (IsSymbol("&")) return Operator::kConcat;
        break;
      case kAdd:
        if (IsSymbol("+")) return Operator::kAdd;
        if (IsSymbol("-")) return Operator::kSubtract;
        break;
      case kMod:
        if (IsKeyword("mod")) return Operator::kMod;
        break;
      case kIntDiv:
        if (IsSymbol("\\")) return Operator::kIntegerDivide;
        break;
      case kMul:
        if (IsSymbol("*")) return Operator::kMultiply;
        if (IsSymbol("/")) return Operator::kDivide;
        break;
      case kPow:
        if (IsSymbol("^")) return Operator::kPower;
        break;
      case kNot:
        break;
    }
    return std::nullopt;
  }

  Node Operand(Level level) {
    if (level == kNot) return Not();
    if (level == kPow) return Unary();
    return Binary(static_cast<Level>(level + 1));
  }

  // Left to right within a level. Every operator of a chain deepens the tree,
  // so each counts as one level of nesting.
  Node Binary(Level level) {
    if (level == kNot) return Not();
    Node left = Operand(level);
    const int depth = depth_;
    while (const auto op = OperatorAt(level)) {
      if (++depth_ > kMaxExpressionDepth) RaiseTooDeep();
      Advance();
      left = Make(*op, std::move(left), Operand(level));
    }
    depth_ = depth;
    return left;
  }

  Node Not() {
    if (!IsKeyword("not")) return Binary(kCompare);
    Nesting nesting(depth_);
    Advance();
    return Make(Operator::kNot, Not());
  }

  Node Unary() {
    if (IsSymbol("-") || IsSymbol("+")) {
      Nesting nesting(depth_);
      const Operator op = IsSymbol("-") ? Operator::kNegate : Operator::kPlus;
      Advance();
      return Make(op, Unary());
    }
    return Primary();
  }

  Node Primary() {
    const Token& token = Current();
    if (token.kind == Token::Kind::kLiteral) {
      Node node;
      node.value = token.value;
      Advance();
      return node;
    }
    if (IsSymbol("(")) {
      Advance();
      Node inner = Expression();
      Expect(")");
      return inner;
    }
    if (token.kind == Token::Kind::kName) return Name();
    RaiseSyntaxError();
  }

  Node Name() {
    const std::string name = Lower(Current().text);
    Node node;
    if (name == "true" || name == "false") {
      node.value = Variant(name == "true");
    } else if (name == "null") {
      node.value = Variant::Null();
    } else if (name == "empty") {
      node.value = Variant();
    } else {
      return Call(name);
    }
    Advance();
    return node;
  }

  Node Call(const std::string& name) {
    for (std::string_view keyword : {"mod", "not", "and", "or", "xor", "eqv", "imp"}) {
      if (name == keyword) RaiseSyntaxError();
    }
    const Function* function = FindFunction(name);
    if (function == nullptr) {
      throw Error(ExpressionError::kUndefinedName, "KivClient",
                  "Variable is undefined: '" + Current().text + "'");
    }
    Advance();
    Node node;
    node.kind = Node::Kind::kCall;
    node.function = function;
    if (IsSymbol("(")) {
      Advance();
      if (!IsSymbol(")")) {
        node.operands.push_back(Expression());
        while (IsSymbol(",")) {
          Advance();
          node.operands.push_back(Expression());
        }
      }
      Expect(")");
    }
    const int count = static_cast<int>(node.operands.size());
    if (count < function->minArguments || count > function->maxArguments) {
      throw Error(ExpressionError::kWrongArgumentCount, "KivClient",
                  "Wrong number of arguments or invalid property assignment: '" +
                      std::string(function->name) + "'");
    }
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

Node ParseExpression(std::string_view expression) {
  if (expression.size() > kMaxExpressionLength) RaiseTooDeep();
  return Parser(Tokenize(expression)).Run();
}

}  // namespace kiv::detail
