/*
 * Turns expression text into a flat list of tokens for the parser. One Lexer walks the text with a
 * single position: Run skips blanks, Next picks a scanner by the first characters, and the scanner
 * leaves the position just past what it took. Literals become Variants here, while signs, keywords
 * and letter case are left to the parser. Input that cannot be read ends the scan with an
 * exception, so no partial list comes back.
 */
#include "time/expression_lexer.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "kiv/error.hpp"
#include "kiv/expression.hpp"

namespace kiv::detail {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Starting from base makes a character that is no digit fail the last test, as does a digit too
// large for the base: '9' in base 8 gives -1.
int DigitValue(char c, int base) {
  int value = base;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The smallest of Integer and Long that holds a whole number, else Double.
Variant WholeNumber(double value) {
  // The value is never negative, because a sign is a token of its own. So 32767 is an Integer,
  // 32768 a Long and 2147483648 a Double.
  if (value <= std::numeric_limits<std::int16_t>::max()) {
    return Variant(static_cast<std::int16_t>(value));
  }
  if (value <= std::numeric_limits<std::int32_t>::max()) {
    return Variant(static_cast<std::int32_t>(value));
  }
  return Variant(value);
}

// Roughly the power of ten of a decimal literal: above 0 for a large one,
// at most 0 for a small one.
long long DecimalMagnitude(std::string_view literal) {
  // Counts the digits before the point, or the zeros right after it: 120 gives 3, 0.05 gives -1,
  // and 0.05e400 gives 399.
  long long magnitude = 0;
  bool significant = false;
  bool fraction = false;
  std::size_t i = 0;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    const char c = literal[i];
    if (c == '.') {
      fraction = true;
    } else if (c != '0') {
      significant = true;
      if (!fraction) ++magnitude;
    } else if (significant && !fraction) {
      ++magnitude;
    } else if (!significant && fraction) {
      --magnitude;
    }
  }
  long long exponent = 0;
  bool negative = false;
  if (i < literal.size()) {
    ++i;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
      negative = literal[i++] == '-';
    for (; i < literal.size() && exponent < 1'000'000; ++i)
      exponent = exponent * 10 + (literal[i] - '0');
  }
  return magnitude + (negative ? -exponent : exponent);
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    while (true) {
      while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
      if (pos_ == text_.size()) break;
      tokens.push_back(Next());
    }
    tokens.push_back(Token{});
    return tokens;
  }

 private:
  // Past the end this gives a zero character, which is no digit, letter or symbol, so scanners can
  // look ahead freely.
  char At(std::size_t offset = 0) const {
    return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0';
  }

  Token Next() {
    const char c = At();
    if (IsDigit(c) || (c == '.' && IsDigit(At(1)))) return Decimal();
    // An & directly before h or o starts a hex or octal literal, so joining to a name such as Hour
    // needs a space after the &.
    if (c == '&' && (At(1) == 'h' || At(1) == 'H')) return Radix(16);
    if (c == '&' && (At(1) == 'o' || At(1) == 'O')) return Radix(8);
    if (c == '"') return Text();
    if (c == '#') return DateLiteral();
    if (IsLetter(c)) return Name();
    // Tried before the single characters, or <= would be split into < and =.
    for (std::string_view symbol : {"<>", "<=", ">="}) {
      if (text_.substr(pos_, 2) == symbol) {
        pos_ += 2;
        return {Token::Kind::kSymbol, {}, std::string(symbol)};
      }
    }
    if (std::string_view("+-*/\\^&=<>(),").find(c) != std::string_view::npos) {
      ++pos_;
      return {Token::Kind::kSymbol, {}, std::string(1, c)};
    }
    RaiseSyntaxError();
  }

  Token Decimal() {
    const std::size_t start = pos_;
    bool whole = true;
    while (IsDigit(At())) ++pos_;
    if (At() == '.') {
      whole = false;
      ++pos_;
      while (IsDigit(At())) ++pos_;
    }
    // An e counts as an exponent only with digits after it; in 1e+ it is left over, and the letter
    // test below raises the syntax error.
    if ((At() == 'e' || At() == 'E') &&
        (IsDigit(At(1)) || ((At(1) == '+' || At(1) == '-') && IsDigit(At(2))))) {
      whole = false;
      pos_ += 2;
      while (IsDigit(At())) ++pos_;
    }
    double value = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars reports this for values too large and too small alike, so the magnitude decides:
    // 1e400 raises 6, 1e-400 becomes 0.
    if (error == std::errc::result_out_of_range) {
      if (DecimalMagnitude(std::string_view(first, static_cast<std::size_t>(last - first))) > 0) {
        RaisePlatformError(ErrorNumber::kOverflow);
      }
      value = 0;  // too small for a Double
    } else if (error != std::errc() || end != last) {
      RaiseSyntaxError();
    }
    if (IsLetter(At())) RaiseSyntaxError();
    return {Token::Kind::kLiteral, whole ? WholeNumber(value) : Variant(value), {}};
  }

  // &H1F, &O17, with an optional "&" that asks for a Long.
  Token Radix(int base) {
    pos_ += 2;
    std::uint64_t value = 0;
    int digits = 0;
    for (int digit = DigitValue(At(), base); digit >= 0; digit = DigitValue(At(), base)) {
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      if (value > 0xFFFFFFFFu) RaisePlatformError(ErrorNumber::kOverflow);
      ++digits;
      ++pos_;
    }
    if (digits == 0) RaiseSyntaxError();
    const bool asLong = At() == '&';
    if (asLong) ++pos_;
    if (IsLetter(At()) || IsDigit(At())) RaiseSyntaxError();
    // Up to 16 bits the pattern is taken as an Integer, so &HFFFF is -1 while &HFFFF& is the Long
    // 65535.
    if (!asLong && value <= 0xFFFF) {
      return {Token::Kind::kLiteral, Variant(static_cast<std::int16_t>(value)), {}};
    }
    return {Token::Kind::kLiteral, Variant(static_cast<std::int32_t>(value)), {}};
  }

  Token Text() {
    std::string text;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) RaiseSyntaxError();
      const char c = text_[pos_++];
      if (c == '"') {
        // A doubled quote stands for one quote inside the text; a single one closes it.
        if (At() != '"') break;
        ++pos_;
      }
      text += c;
    }
    return {Token::Kind::kLiteral, Variant(std::move(text)), {}};
  }

  Token DateLiteral() {
    const std::size_t close = text_.find('#', pos_ + 1);
    if (close == std::string_view::npos) RaiseSyntaxError();
    const auto date = ParseDate(text_.substr(pos_ + 1, close - pos_ - 1));
    if (!date) RaiseSyntaxError();
    pos_ = close + 1;
    return {Token::Kind::kLiteral, Variant(*date), {}};
  }

  // Keeps the spelling as typed, which the parser shows when the name is undefined.
  Token Name() {
    const std::size_t start = pos_;
    while (IsLetter(At()) || IsDigit(At()) || At() == '_') ++pos_;
    return {Token::Kind::kName, {}, std::string(text_.substr(start, pos_ - start))};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

void RaiseSyntaxError() {
  throw Error(ExpressionError::kSyntax, "KivClient", "Syntax error");
}

std::vector<Token> Tokenize(std::string_view expression) {
  return Lexer(expression).Run();
}

}  // namespace kiv::detail
