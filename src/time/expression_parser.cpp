#include "time/expression_parser.hpp"

#include <optional>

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

// A recursive-descent reader of the grammar below, with its recursion kept
// in a stack of frames on the heap rather than on the thread's stack:
//
//   expression := binary(Imp)
//   binary(min) := (not | unary) {operator of level >= min, binary(level + 1)}
//                  (not only where min is Not or looser)
//   not        := "not" binary(Not)
//   unary      := ("-" | "+") unary | primary
//   primary    := literal | "(" expression ")" | true | false | null | empty
//               | function ["(" [expression {"," expression}] ")"]
//
// Each frame waits for one operand. Descend reads from the start of an
// expression down to its first primary, pushing a frame for every rule it
// enters; Resume hands the operand just read to the innermost frame, which
// either is done as well or descends to its next operand. Steps are written
// in postfix order as the operands end.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Program Run() {
    DescendExpression();
    while (!frames_.empty()) Resume();
    if (Current().kind != Token::Kind::kEnd) RaiseSyntaxError();
    return std::move(program_);
  }

 private:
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

  struct Frame {
    enum class Kind {
      kExpression,  // one level of nesting until its binary(Imp) ends
      kBinary,      // binary(min): waits for its left operand, then each right one
      kNot,         // one level of nesting; applies Not to its operand
      kSign,        // one level of nesting; applies op to its operand
      kBracket,     // expects ")" after its expression
      kCall,        // counts its arguments, expects "," or ")" after each
    };
    Kind kind;
    Level min = kImp;                    // kBinary
    int depth = 0;                       // kBinary: the nesting where it began
    int chains[kLevels] = {};            // kBinary: operators per level in its chains
    bool right = false;                  // kBinary: the operand awaited is a right one
    Operator op = Operator::kAdd;        // kBinary (of that right operand), kSign
    const Function* function = nullptr;  // kCall
    std::size_t arguments = 0;           // kCall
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

  // One level of nesting more, and one less.
  void Enter() {
    if (++depth_ > kMaxExpressionDepth) RaiseTooDeep();
  }
  void Leave() { --depth_; }

  void Push(Frame::Kind kind) {
    frames_.emplace_back();
    frames_.back().kind = kind;
  }

  void EmitLiteral(const Variant& value) {
    Step& step = program_.emplace_back();
    step.value = value;
  }
  void EmitOperator(Step::Kind kind, Operator op) {
    Step& step = program_.emplace_back();
    step.kind = kind;
    step.op = op;
  }
  void EmitCall(const Function& function, std::size_t arguments) {
    const auto count = static_cast<int>(arguments);
    if (count < function.minArguments || count > function.maxArguments) {
      RaiseWrongArgumentCount(function);
    }
    Step& step = program_.emplace_back();
    step.kind = Step::Kind::kCall;
    step.function = &function;
    step.arguments = arguments;
  }

  // Reads an expression, or a binary(min), from its start to the end of
  // its first primary.
  void DescendExpression() { Descend(kImp, true); }
  void Descend(Level min, bool expression = false) {
    for (;;) {
      if (expression) {
        Enter();
        Push(Frame::Kind::kExpression);
        min = kImp;
      }
      Push(Frame::Kind::kBinary);
      frames_.back().min = min;
      frames_.back().depth = depth_;
      if (min <= kNot && IsKeyword("not")) {
        Enter();
        Advance();
        Push(Frame::Kind::kNot);
        min = kNot;
        expression = false;
        continue;
      }
      while (IsSymbol("-") || IsSymbol("+")) {
        Enter();
        const Operator op = IsSymbol("-") ? Operator::kNegate : Operator::kPlus;
        Advance();
        Push(Frame::Kind::kSign);
        frames_.back().op = op;
      }
      // The primary.
      const Token& token = Current();
      if (token.kind == Token::Kind::kLiteral) {
        EmitLiteral(token.value);
        Advance();
        return;
      }
      if (IsSymbol("(")) {
        Advance();
        Push(Frame::Kind::kBracket);
        expression = true;
        continue;
      }
      if (token.kind != Token::Kind::kName) RaiseSyntaxError();
      if (const Variant* value = NamedValue(token.text)) {
        EmitLiteral(*value);
        Advance();
        return;
      }
      const Function* function = ResolveFunction(token.text);
      Advance();
      if (IsSymbol("(")) {
        Advance();
        if (!IsSymbol(")")) {
          Push(Frame::Kind::kCall);
          frames_.back().function = function;
          expression = true;
          continue;
        }
        Advance();
      }
      EmitCall(*function, 0);
      return;
    }
  }

  // Hands the operand that has just been read to the innermost frame.
  void Resume() {
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case Frame::Kind::kExpression:
        Leave();
        break;
      case Frame::Kind::kNot:
        EmitOperator(Step::Kind::kUnary, Operator::kNot);
        Leave();
        break;
      case Frame::Kind::kSign:
        EmitOperator(Step::Kind::kUnary, frame.op);
        Leave();
        break;
      case Frame::Kind::kBracket:
        Expect(")");
        break;
      case Frame::Kind::kCall:
        ++frame.arguments;
        if (IsSymbol(",")) {
          Advance();
          DescendExpression();
          return;
        }
        Expect(")");
        EmitCall(*frame.function, frame.arguments);
        break;
      case Frame::Kind::kBinary:
        if (NextOperand(frame)) return;
        depth_ = frame.depth;
        break;
    }
    frames_.pop_back();
  }

  // Applies a binary frame's operator to the right operand just read, if it
  // awaited one, and descends to the right operand of the next operator of
  // its levels; false when none follows. Every operator of a chain deepens
  // the tree, so each counts as one level of nesting while the chain of its
  // level lasts; a looser operator ends the chains of tighter levels.
  bool NextOperand(Frame& frame) {
    if (frame.right) EmitOperator(Step::Kind::kBinary, frame.op);
    const auto found = OperatorAt();
    if (!found || found->level < frame.min) return false;
    ++frame.chains[found->level];
    for (int level = found->level + 1; level < kLevels; ++level) frame.chains[level] = 0;
    depth_ = frame.depth;
    for (const int count : frame.chains) depth_ += count;
    if (depth_ > kMaxExpressionDepth) RaiseTooDeep();
    Advance();
    frame.right = true;
    frame.op = found->op;
    // Descending may move the frames: frame is not used after it.
    Descend(static_cast<Level>(found->level + 1));
    return true;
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

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  int depth_ = 0;
  std::vector<Frame> frames_;
  Program program_;
};

}  // namespace

Program ParseExpression(std::string_view expression) {
  if (expression.size() > kMaxExpressionLength) RaiseTooDeep();
  return Parser(Tokenize(expression)).Run();
}

}  // namespace kiv::detail
