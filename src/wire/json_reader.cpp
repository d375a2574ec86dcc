/*
 * Reads a JSON text into a Json value in one forward pass by recursive descent, stopping at the
 * first fault. Document starts Value, which picks a reader by the next character; Object and Array
 * return to Value through Elements, one level deeper. They all move one shared position and draw
 * on one shared allowance of values. A failure throws with the byte offset, and containers half
 * built by then are emptied through ReleaseJson as the stack unwinds.
 */
#include "wire/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>

#include "wire/utf8.hpp"

namespace kiv::wire {
namespace {

// Frees a value being read when reading it fails (the budget spent, a
// syntax error), without the copy its destructor would make.
class ReleaseOnFailure {
 public:
  // Notes how many exceptions are in flight at the start. Only a higher count in the destructor
  // means that this scope is being left by a throw; a plain test for any exception would also fire
  // for a read made during unwinding.
  explicit ReleaseOnFailure(Json& value) : value_(value), failures_(std::uncaught_exceptions()) {}
  ~ReleaseOnFailure() {
    if (std::uncaught_exceptions() > failures_) ReleaseJson(value_);
  }
  ReleaseOnFailure(const ReleaseOnFailure&) = delete;
  ReleaseOnFailure& operator=(const ReleaseOnFailure&) = delete;

 private:
  Json& value_;
  int failures_;
};

class Reader {
 public:
  Reader(std::string_view text, const JsonBudget& budget)
      : text_(text), maxDepth_(budget.maxDepth), valuesLeft_(budget.maxValues) {}

  Json Document() {
    SkipSpace();
    Json value = Value(0);
    // Value has returned by now, so this guards against the one failure left, text after the
    // value.
    ReleaseOnFailure release(value);
    SkipSpace();
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw DecodeError(std::string("invalid JSON: ") + what + " at offset " + std::to_string(pos_));
  }

  // Charges cost values to the budget before they are built.
  void Spend(std::size_t cost) {
    // The allowance is unsigned, so the comparison must come before the subtraction: with 3 left,
    // a cost of 4 throws instead of wrapping round to a huge allowance.
    if (cost > valuesLeft_) {
      throw BudgetError("JSON over budget: more values than allowed at offset " +
                        std::to_string(pos_));
    }
    valuesLeft_ -= cost;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no character the callers look for, so a text that breaks off fails
  // in their ordinary checks.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++pos_;
  }

  void Literal(std::string_view word) {
    // What follows the word is left to the caller: in "truex" the x fails there, as it is no
    // comma, closing bracket or end.
    if (text_.substr(pos_, word.size()) != word) Fail("unknown literal");
    pos_ += word.size();
  }

  Json Value(int depth) {
    Spend(kValueCost);
    switch (Peek()) {
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case '"':
        return Json(String());
      case 't':
        Literal("true");
        return Json(true);
      case 'f':
        Literal("false");
        return Json(false);
      case 'n':
        Literal("null");
        return Json(nullptr);
      default:
        return Number();
    }
  }

  // The elements of an object or array, separated by commas, up to close.
  template <class ReadElement>
  void Elements(int depth, char close, ReadElement readElement) {
    // The outermost container has depth 1. With a limit of 2, [[1]] is read and [[[1]]] fails at
    // its third bracket. Checking before the elements are read also bounds the recursion.
    if (depth > maxDepth_) Fail("nested too deeply");
    ++pos_;
    SkipSpace();
    // This is the only place where a container may close without an element. After a comma one
    // must follow, so "[1,]" fails.
    if (Peek() == close) {
      ++pos_;
      return;
    }
    while (true) {
      SkipSpace();
      readElement();
      SkipSpace();
      if (Peek() != ',') break;
      ++pos_;
    }
    Expect(close);
  }

  Json Object(int depth) {
    Spend(kObjectCost);
    Json object = Json::object();
    // Declared after object, so it is destroyed first, while object still exists. Each nesting
    // level has its own guard.
    ReleaseOnFailure release(object);
    auto& members = object.get_ref<Json::object_t&>();
    Elements(depth, '}', [&] {
      if (Peek() != '"') Fail("member name expected");
      Spend(kMemberCost);
      auto name = String();
      SkipSpace();
      Expect(':');
      SkipSpace();
      // The last of several equal names wins: {"a":1,"a":2} gives 2, though both members are
      // charged.
      members.insert_or_assign(std::move(name), Value(depth));
    });
    return object;
  }

  Json Array(int depth) {
    Json array = Json::array();
    ReleaseOnFailure release(array);
    auto& elements = array.get_ref<Json::array_t&>();
    Elements(depth, ']', [&] { elements.push_back(Value(depth)); });
    return array;
  }

  unsigned Hex4() {
    // This check covers all four digits, so the loop can index the text without testing for its
    // end.
    if (pos_ + 4 > text_.size()) Fail("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return value;
  }

  // Takes code points up to 0x10FFFF; Escape has already joined or refused surrogates. Example:
  // 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  void Escape(std::string& out) {
    if (AtEnd()) Fail("unterminated text");
    char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u': {
        unsigned code = Hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) Fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") Fail("lone high surrogate");
          pos_ += 2;
          unsigned low = Hex4();
          if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return;
      }
      default:
        Fail("bad escape");
    }
  }

  // Moves past the bytes a text holds as they are (printable ASCII but '"'
  // and '\\'), eight at a time while whole words of them come.
  void SkipPlain() {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // The position never passes the end, so this unsigned difference cannot wrap.
    while (text_.size() - pos_ >= 8) {
      std::uint64_t word;
      // Copying avoids an unaligned read. Byte order does not matter, because only the presence of
      // a stop byte is asked, not its place.
      std::memcpy(&word, text_.data() + pos_, sizeof word);
      // The high bit of some byte is set if one is '"', '\\', below 0x20 or
      // above 0x7F (each test exact for whether any byte passes it).
      auto quote = word ^ (kOnes * '"');
      auto backslash = word ^ (kOnes * '\\');
      // The XOR turns a sought byte into 0x00; subtracting 1 borrows and sets its high bit, and
      // the inverted value lets that bit through. A borrow can also mark the byte above a real
      // hit, so the marks must not be used to locate it.
      auto other = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                   ((word - kOnes * 0x20) & ~word) | word;
      if ((other & kHighs) != 0) break;
      pos_ += 8;
    }
    // Finds the exact stop byte in a word that was refused, and handles the last bytes when fewer
    // than eight are left.
    while (!AtEnd()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return;
      ++pos_;
    }
  }

  // Called with the position on the opening quote. Each round copies a run of plain bytes in one
  // piece, then deals with the byte that ended it: the closing quote, an escape, or a longer UTF-8
  // sequence copied unchanged.
  std::string String() {
    ++pos_;
    std::string out;
    while (true) {
      auto start = pos_;
      SkipPlain();
      out.append(text_.substr(start, pos_ - start));
      if (AtEnd()) Fail("unterminated text");
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ++pos_;
        Escape(out);
      } else if (c < 0x20) {
        Fail("control character in text");
      } else {
        auto length = Utf8SequenceLength(text_, pos_);
        if (length == 0) Fail("invalid UTF-8");
        out.append(text_.substr(pos_, length));
        pos_ += length;
      }
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  Json Number() {
    auto start = pos_;
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    // A leading zero stands alone: "012" is read as 0, and the caller then fails on the 1.
    if (Peek() == '0') {
      ++pos_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      Fail("value expected");
    }
    bool integral = true;
    if (Peek() == '.') {
      integral = false;
      ++pos_;
      if (!IsDigit(Peek())) Fail("digits expected after '.'");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) Fail("digits expected in exponent");
      while (IsDigit(Peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // Whole numbers stay exact while they fit, signed when negative and unsigned otherwise. One
    // that does not fit falls through to double, as 18446744073709551616 does.
    if (integral) {
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
      }
    }
    double value = 0;
    auto result = std::from_chars(first, last, value);
    // from_chars reports too large and too small alike, so the decimal order tells them apart:
    // 1e400 has order 400 and fails, 1e-400 has order -400 and becomes zero with its sign kept.
    if (result.ec == std::errc::result_out_of_range) {
      if (DecimalOrder(std::string_view(first, static_cast<std::size_t>(last - first))) >= 0) {
        Fail("number out of range");
      }
      return Json(negative ? -0.0 : 0.0);  // too small for a double
    }
    if (result.ec != std::errc() || result.ptr != last) Fail("bad number");
    return Json(value);
  }

  // The power of ten of a well-formed number's leading digit, roughly.
  static long long DecimalOrder(std::string_view number) {
    // The sign has no bearing on size. For "12.5e3" the result is 2 - 1 + 3 = 4; for "0.004e1" it
    // is -2 - 1 + 1 = -2.
    if (!number.empty() && number.front() == '-') number.remove_prefix(1);
    auto exponentAt = number.find_first_of("eE");
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
      auto digits = number.substr(exponentAt + 1);
      bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
      }
      for (char c : digits) {
        // Capping at every digit keeps an exponent of any length from overflowing, and the capped
        // value is still far outside a double's range.
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
      }
      if (negative) exponent = -exponent;
      number = number.substr(0, exponentAt);
    }
    auto dot = number.find('.');
    auto whole = number.substr(0, dot);
    auto significant = whole.find_first_not_of('0');
    if (significant != std::string_view::npos) {
      return static_cast<long long>(whole.size() - significant) - 1 + exponent;
    }
    auto fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    auto zeros = fraction.find_first_not_of('0');
    if (zeros == std::string_view::npos) return -1;  // zero itself cannot overflow
    return -static_cast<long long>(zeros) - 1 + exponent;
  }

  // Costs in units of one value, so that objects weigh more than scalars: [1,2] costs 3, while
  // {"a":1} costs 10, made up of 1 + 4 for the object, 4 for the member and 1 for its value.
  static constexpr std::size_t kValueCost = 1;
  static constexpr std::size_t kObjectCost = 4;
  static constexpr std::size_t kMemberCost = 4;

  std::string_view text_;
  int maxDepth_;
  std::size_t valuesLeft_;
  std::size_t pos_ = 0;
};

}  // namespace

// Empties the children before their parent, so that no container is destroyed with nested ones
// still inside. It recurses as deep as the document is nested and leaves document null.
void ReleaseJson(Json& document) {
  if (document.is_array()) {
    auto& elements = document.get_ref<Json::array_t&>();
    for (auto& element : elements) ReleaseJson(element);
    // Swapping with a temporary gives back the array's storage as well, which clear would keep.
    Json::array_t().swap(elements);
  } else if (document.is_object()) {
    auto& members = document.get_ref<Json::object_t&>();
    for (auto& [name, value] : members) ReleaseJson(value);
    members.clear();
  }
  document = nullptr;
}

Json ReadJson(std::string_view text, const JsonBudget& budget) {
  // The reader lives only for this call and the result holds its own copies, so text need not
  // outlive it.
  return Reader(text, budget).Document();
}

Json ReadJson(std::string_view text, int maxDepth) {
  // The -1 becomes the largest size_t, which leaves nesting depth as the only practical limit.
  return ReadJson(text, {maxDepth, static_cast<std::size_t>(-1)});
}

}  // namespace kiv::wire
