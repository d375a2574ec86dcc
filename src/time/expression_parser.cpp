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

  // Levels from the loosest (Imp) to the tightest binary operator (^). Not
  // is a prefix that binds looser than the comparisons.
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
    kPow,
    kLevels
  };

  Node Expression() {
    Nesting nesting(depth_);
    return Binary(kImp);
  }

  struct BinaryOperator {
    Operator op;
    Level level;
  };

  // The binary operator at the current token, if any.
  std::optional<BinaryOperator> OperatorAt() const {
    if (Current().kind == Token::Kind::kName) {
      const std::string word = Lower(Current().text);
      if (word == "imp") return BinaryOperator{Operator::kImp, kImp};
      if (word == "eqv") return BinaryOperator{Operator::kEqv, kEqv};
      if (word == "xor") return BinaryOperator{Operator::kXor, kXor};
      if (word == "or") return BinaryOperator{Operator::kOr, kOr};
      if (word == "and") return BinaryOperator{Operator::kAnd, kAnd};
      if (word == "mod") return BinaryOperator{Operator::kMod, kMod};
      return std::nullopt;
    }
    if (Current().kind != Token::Kind::kSymbol) return std::nullopt;
    static const struct {
      std::string_view symbol;
      BinaryOperator op;
    } kSymbols[] = {
        {"=", {Operator::kEqual, kCompare}},
        {"<>", {Operator::kNotEqual, kCompare}},
        {"<", {Operator::kLess, kCompare}},
        {">", {Operator::kGreater, kCompare}},
        {"<=", {Operator::kLessOrEqual, kCompare}},
        {">=", {Operator::kGreaterOrEqual, kCompare}},
        {"&", {Operator::kConcat, kConcat}},
        {"+", {Operator::kAdd, kAdd}},
        {"-", {Operator::kSubtract, kAdd}},
        {"\\", {Operator::kIntegerDivide, kIntDiv}},
        {"*", {Operator::kMultiply, kMul}},
        {"/", {Operator::kDivide, kMul}},
        {"^", {Operator::kPower, kPow}},
    };
    for (const auto& entry : kSymbols) {
      if (Current().text == entry.symbol) return entry.op;
    }
    return std::nullopt;
  }

  // The operators of levels min and tighter, left to right within a level
  // (precedence climbing: one frame per operand, not one per level, so that
  // deep nesting stays within a small stack). Every operator of a chain
  // deepens the tree, so each counts as one level of nesting while the chain
  // of its level lasts; a looser operator ends the chains of tighter levels.
  Node Binary(Level min) {
    Node left = min <= kNot && IsKeyword("not") ? Not() : Unary();
    const int depth = depth_;
    int chains[kLevels] = {};
    while (const auto found = OperatorAt()) {
      if (found->level < min) break;
      ++chains[found->level];
      for (int level = found->level + 1; level < kLevels; ++level) chains[level] = 0;
      depth_ = depth;
      for (const int count : chains) depth_ += count;
      if (depth_ > kMaxExpressionDepth) RaiseTooDeep();
      Advance();
      Node right = Binary(static_cast<Level>(found->level + 1));
      left = Make(found->op, std::move(left), std::move(right));
    }
    depth_ = depth;
    return left;
  }

  // "not" and its operand: a further "not", or a comparison.
  Node Not() {
    Nesting nesting(depth_);
    Advance();
    return Make(Operator::kNot, Binary(kNot));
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

  // The frames of Primary and Call are on the path of every nested call and
  // bracket, so they hold as little as they can: names are looked up and
  // errors built in functions of their own.
  Node Primary() {
    const Token& token = Current();
    if (token.kind == Token::Kind::kLiteral) return Literal(token.value);
    if (IsSymbol("(")) {
      Advance();
      Node inner = Expression();
      Expect(")");
      return inner;
    }
    if (token.kind != Token::Kind::kName) RaiseSyntaxError();
    if (const Variant* value = NamedValue(token.text)) return Literal(*value);
    return Call(ResolveFunction(token.text));
  }

  Node Literal(const Variant& value) {
    Node node;
    node.value = value;
    Advance();
    return node;
  }

  // The value of true, false, null or empty, or nullptr for any other name.
  static const Variant* NamedValue(std::string_view text) {
    static const Variant kTrue(true), kFalse(false), kNull = Variant::Null(), kEmpty;
    const std::string name = Lower(text);
    if (name == "true") return &kTrue;
    if (name == "false") return &kFalse;
    if (name == "null") return &kNull;
    if (name == "empty") return &kEmpty;
    return nullptr;
  }

  static const Function* ResolveFunction(std::string_view text) {
    const std::string name = Lower(text);
    for (std::string_view keyword : {"mod", "not", "and", "or", "xor", "eqv", "imp"}) {
      if (name == keyword) RaiseSyntaxError();
    }
    const Function* function = FindFunction(name);
    if (function == nullptr) {
      throw Error(ExpressionError::kUndefinedName, "KivClient",
                  "Variable is undefined: '" + std::string(text) + "'");
    }
    return function;
  }

  [[noreturn]] static void RaiseWrongArgumentCount(const Function& function) {
    throw Error(ExpressionError::kWrongArgumentCount, "KivClient",
                "Wrong number of arguments or invalid property assignment: '" +
                    std::string(function.name) + "'");
  }

  Node Call(const Function* function) {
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
      RaiseWrongArgumentCount(*function);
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
