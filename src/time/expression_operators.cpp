/*
 * Computes the result of one operator on operands that are already evaluated. ApplyUnary and
 * ApplyBinary pick a helper by operator; arithmetic then ranks the operand types, calculates in
 * whole numbers, scaled Currency or Double, and wraps the result in a type that holds it.
 * Comparisons and logical operators deal with Null themselves, while the binary arithmetic helpers
 * rely on ApplyBinary having taken Null out first. Nothing is kept between calls, and errors leave
 * as exceptions.
 */
#include "time/expression_operators.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "kiv/error.hpp"

namespace kiv::detail {
namespace {

[[noreturn]] void Raise(std::int32_t number) {
  RaisePlatformError(number);
}

// Numeric types in the order in which a result widens.
enum class Rank { kInteger, kLong, kSingle, kCurrency, kDouble };

bool IsText(const Variant& v) {
  return v.IsString();
}
bool IsDateValue(const Variant& v) {
  return v.Get<Date>() != nullptr;
}

// The rank of an operand in arithmetic; texts are read as Doubles.
Rank RankOf(const Variant& v) {
  // Also called just for its check, with the result dropped: a type not listed raises 13. Null is
  // among those, so callers must deal with it first. A text passes whatever it contains, since
  // only the type is looked at.
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer:
      return Rank::kInteger;
    case VarType::Long:
      return Rank::kLong;
    case VarType::Single:
      return Rank::kSingle;
    case VarType::Currency:
      return Rank::kCurrency;
    case VarType::Double:
    case VarType::Date:
    case VarType::String:
      return Rank::kDouble;
    default:
      Raise(ErrorNumber::kTypeMismatch);
  }
}

Rank CommonRank(const Variant& a, const Variant& b) {
  const Rank ra = RankOf(a);
  const Rank rb = RankOf(b);
  // A Single cannot hold every Long exactly (16777217 becomes 16777216), so this pair goes to
  // Double instead of the higher rank. Integer with Single stays Single.
  if ((ra == Rank::kLong && rb == Rank::kSingle) || (ra == Rank::kSingle && rb == Rank::kLong)) {
    return Rank::kDouble;
  }
  return std::max(ra, rb);
}

Variant FiniteDouble(double value) {
  if (!std::isfinite(value)) Raise(ErrorNumber::kOverflow);
  return Variant(value);
}

// The smallest whole type from `rank` up that holds the value, else Double.
Variant Whole(long long value, Rank rank) {
  // 200 * 200 on Integers gives 40000, which becomes a Long. A Long never narrows: with rank
  // kLong, 5 stays a Long.
  if (rank == Rank::kInteger && value >= std::numeric_limits<std::int16_t>::min() &&
      value <= std::numeric_limits<std::int16_t>::max()) {
    return Variant(static_cast<std::int16_t>(value));
  }
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return Variant(static_cast<std::int32_t>(value));
  }
  return Variant(static_cast<double>(value));
}

Variant InRank(Rank rank, double value) {
  // A result too large for a Single falls through to Double: 3E38 + 3E38 on Singles gives a Double
  // of about 6E38.
  if (rank == Rank::kSingle && std::fabs(value) <= static_cast<double>(FLT_MAX)) {
    return Variant(static_cast<float>(value));
  }
  if (rank == Rank::kCurrency) return Variant(Currency::FromDouble(value));
  return FiniteDouble(value);
}

Variant DateResult(double serial) {
  // The limits are open and lie one day outside the range, which leaves room for a time of day on
  // the first and last day. Negating the whole test makes a NaN fail too.
  if (!(serial > static_cast<double>(kFirstDay - 1) &&
        serial < static_cast<double>(kLastDay + 1))) {
    Raise(ErrorNumber::kOverflow);
  }
  return Variant(Date(serial));
}

enum class Arithmetic { kAdd, kSubtract, kMultiply };

Variant Numeric(Arithmetic kind, const Variant& a, const Variant& b) {
  const Rank rank = CommonRank(a, b);
  if (rank == Rank::kInteger || rank == Rank::kLong) {
    // Both operands fit 32 bits here, so even the largest product, 2 to the power 62, stays within
    // long long and Whole can choose the type afterwards.
    const long long x = CLng(a);
    const long long y = CLng(b);
    switch (kind) {
      case Arithmetic::kAdd:
        return Whole(x + y, rank);
      case Arithmetic::kSubtract:
        return Whole(x - y, rank);
      case Arithmetic::kMultiply:
        return Whole(x * y, rank);
    }
  }
  // Sums and differences work on the scaled integers and so stay exact. A product would carry the
  // scale twice, so it goes through Double below.
  if (rank == Rank::kCurrency && kind != Arithmetic::kMultiply) {
    const std::int64_t x = CCur(a).scaled;
    const std::int64_t y = CCur(b).scaled;
    std::int64_t result = 0;
    const bool overflow = kind == Arithmetic::kAdd ? __builtin_add_overflow(x, y, &result)
                                                   : __builtin_sub_overflow(x, y, &result);
    if (overflow) Raise(ErrorNumber::kOverflow);
    return Variant(Currency{result});
  }
  const double x = CDbl(a);
  const double y = CDbl(b);
  switch (kind) {
    case Arithmetic::kAdd:
      return InRank(rank, x + y);
    case Arithmetic::kSubtract:
      return InRank(rank, x - y);
    case Arithmetic::kMultiply:
      break;
  }
  return InRank(rank, x * y);
}

Variant Add(const Variant& a, const Variant& b) {
  // Text pairs and Empty must be handled before Numeric, which would read texts as numbers: "1" +
  // "2" is "12", but "1" + 2 is the Double 3. Empty leaves a text as it is.
  if (IsText(a) && IsText(b)) return Variant(*a.Get<std::string>() + *b.Get<std::string>());
  if (a.IsEmpty() && IsText(b)) return b;
  if (IsText(a) && b.IsEmpty()) return a;
  if (a.IsEmpty() && b.IsEmpty()) return Variant(std::int16_t{0});
  if (IsDateValue(a) || IsDateValue(b)) return DateResult(CDbl(a) + CDbl(b));
  return Numeric(Arithmetic::kAdd, a, b);
}

Variant Subtract(const Variant& a, const Variant& b) {
  if (IsDateValue(a) && IsDateValue(b)) return FiniteDouble(CDbl(a) - CDbl(b));
  // One date and one number give a date, whichever side the date is on. The RankOf calls only
  // check types before the conversion.
  if (IsDateValue(a) || IsDateValue(b)) {
    RankOf(a);
    RankOf(b);
    return DateResult(CDbl(a) - CDbl(b));
  }
  return Numeric(Arithmetic::kSubtract, a, b);
}

Variant Divide(const Variant& a, const Variant& b) {
  RankOf(a);
  RankOf(b);
  const double x = CDbl(a);
  const double y = CDbl(b);
  // 0/0 raises 6, while 1/0 raises 11.
  if (y == 0) Raise(x == 0 ? ErrorNumber::kOverflow : ErrorNumber::kDivisionByZero);
  return FiniteDouble(x / y);
}

Variant Power(const Variant& a, const Variant& b) {
  RankOf(a);
  RankOf(b);
  const double x = CDbl(a);
  const double y = CDbl(b);
  // A negative base needs a whole exponent: (-8)^2 is 64, (-8)^0.5 raises 5. Zero to a negative
  // power raises 5 as well, but 0^0 passes.
  if ((x < 0 && y != std::trunc(y)) || (x == 0 && y < 0)) Raise(ErrorNumber::kInvalidArgument);
  return FiniteDouble(std::pow(x, y));
}

// Integer for Integer-sized operands, else Long; operands rounded to Long.
bool BothInteger(const Variant& a, const Variant& b) {
  const auto small = [](const Variant& v) {
    return v.IsEmpty() || v.Type() == VarType::Boolean || v.Type() == VarType::Integer;
  };
  return small(a) && small(b);
}

Variant WholeDivision(Operator op, const Variant& a, const Variant& b) {
  RankOf(a);
  RankOf(b);
  const long long x = CLng(a);
  const long long y = CLng(b);
  // Tested after rounding, so a divisor of 0.4 also raises 11.
  if (y == 0) Raise(ErrorNumber::kDivisionByZero);
  const long long result = op == Operator::kMod ? x % y : x / y;
  if (result > std::numeric_limits<std::int32_t>::max()) Raise(ErrorNumber::kOverflow);
  return Whole(result, BothInteger(a, b) ? Rank::kInteger : Rank::kLong);
}

// -1 when a < b, 0 when equal, 1 when greater; nullopt for Null. A number
// is less than any text; Empty is 0 against a number and "" against a text.
std::optional<int> Compare(const Variant& a, const Variant& b) {
  // Must come before RankOf, which raises 13 for Null.
  if (a.IsNull() || b.IsNull()) return std::nullopt;
  RankOf(a);
  RankOf(b);
  const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (IsText(a) || IsText(b)) {
    // Texts compare by character code, so case matters and "B" is less than "a".
    if (IsText(a) && IsText(b)) return order(*a.Get<std::string>(), *b.Get<std::string>());
    if (a.IsEmpty()) return order(std::string(), *b.Get<std::string>());
    if (b.IsEmpty()) return order(*a.Get<std::string>(), std::string());
    // The text is not read as a number here, so 10 = "10" is False.
    return IsText(a) ? 1 : -1;
  }
  return order(CDbl(a), CDbl(b));
}

Variant Comparison(Operator op, const Variant& a, const Variant& b) {
  const auto order = Compare(a, b);
  if (!order) return Variant::Null();
  switch (op) {
    case Operator::kEqual:
      return Variant(*order == 0);
    case Operator::kNotEqual:
      return Variant(*order != 0);
    case Operator::kLess:
      return Variant(*order < 0);
    case Operator::kGreater:
      return Variant(*order > 0);
    case Operator::kLessOrEqual:
      return Variant(*order <= 0);
    default:
      return Variant(*order >= 0);
  }
}

// A logical operand as bits: Booleans and Integers as they are, the rest
// rounded to Long.
std::int32_t Bits(const Variant& v) {
  // True has every bit set, so the bitwise operators also serve as logical ones, and 2 And True is
  // 2.
  if (const auto* flag = v.Get<bool>()) return *flag ? -1 : 0;
  RankOf(v);
  return CLng(v);
}

// Boolean when every operand that is not Null is Boolean, Integer when each is
// Integer-sized, else Long.
Variant LogicalResult(std::int32_t bits, const Variant& a, const Variant& b) {
  const auto boolean = [](const Variant& v) { return v.IsNull() || v.Type() == VarType::Boolean; };
  const auto small = [](const Variant& v) {
    return v.IsNull() || v.IsEmpty() || v.Type() == VarType::Boolean ||
           v.Type() == VarType::Integer;
  };
  if (boolean(a) && boolean(b)) return Variant(bits != 0);
  // The narrowing loses nothing: operands that fit 16 bits give results that do. True And 3 is the
  // Integer 3.
  if (small(a) && small(b)) return Variant(static_cast<std::int16_t>(bits));
  return Variant(bits);
}

Variant Logical(Operator op, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return Variant::Null();
    const Variant& known = a.IsNull() ? b : a;
    // Raises 13 for a known side that is no number, even where the result would be Null.
    const std::int32_t bits = Bits(known);
    // The known side settles the result only where it fixes every bit.
    if (op == Operator::kAnd && bits == 0) return LogicalResult(0, a, b);
    if (op == Operator::kOr && bits == -1) return LogicalResult(-1, a, b);
    // Imp is computed as ~x | y, so a left side of 0 or a right side of -1 sets all bits whatever
    // the other side is. Xor and Eqv depend on both sides and give Null.
    if (op == Operator::kImp && b.IsNull() && bits == 0) return LogicalResult(-1, a, b);
    if (op == Operator::kImp && a.IsNull() && bits == -1) return LogicalResult(-1, a, b);
    return Variant::Null();
  }
  const std::int32_t x = Bits(a);
  const std::int32_t y = Bits(b);
  switch (op) {
    case Operator::kAnd:
      return LogicalResult(x & y, a, b);
    case Operator::kOr:
      return LogicalResult(x | y, a, b);
    case Operator::kXor:
      return LogicalResult(x ^ y, a, b);
    case Operator::kEqv:
      // Sets the bits in which both sides agree: 5 Eqv 3 is -7.
      return LogicalResult(~(x ^ y), a, b);
    default:
      return LogicalResult(~x | y, a, b);
  }
}

Variant Negate(const Variant& v) {
  switch (v.Type()) {
    case VarType::Null:
      return v;
    case VarType::Empty:
      return Variant(std::int16_t{0});
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
      // Negating in long long lets the lowest value widen: the Integer -32768 becomes the Long
      // 32768, the Long -2147483648 a Double.
      return Whole(-static_cast<long long>(CLng(v)),
                   v.Type() == VarType::Long ? Rank::kLong : Rank::kInteger);
    case VarType::Single:
      return Variant(-*v.Get<float>());
    case VarType::Currency:
      // The lowest scaled value has no positive counterpart in 64 bits.
      if (v.Get<Currency>()->scaled == std::numeric_limits<std::int64_t>::min()) {
        Raise(ErrorNumber::kOverflow);
      }
      return Variant(Currency{-v.Get<Currency>()->scaled});
    case VarType::Date:
      return DateResult(-v.Get<Date>()->Serial());
    default:
      RankOf(v);
      return Variant(-CDbl(v));
  }
}

Variant Not(const Variant& v) {
  if (v.IsNull()) return v;
  // A Boolean is flipped and stays Boolean; numbers have their bits inverted, so Not 5 is -6 and
  // Not Empty is the Integer -1.
  if (const auto* flag = v.Get<bool>()) return Variant(!*flag);
  const std::int32_t bits = ~Bits(v);
  if (v.IsEmpty() || v.Type() == VarType::Integer) return Variant(static_cast<std::int16_t>(bits));
  return Variant(bits);
}

}  // namespace

Variant ApplyUnary(Operator op, const Variant& operand) {
  switch (op) {
    case Operator::kNegate:
      return Negate(operand);
    case Operator::kNot:
      return Not(operand);
    default:
      // Unary plus only checks the type and returns the operand unchanged, so +"5" is still a
      // text.
      if (!operand.IsNull()) RankOf(operand);
      return operand;
  }
}

Variant ApplyBinary(Operator op, const Variant& left, const Variant& right) {
  if (op == Operator::kConcat) {
    // Only two Nulls make the result Null; a single one is passed on to Concat.
    if (left.IsNull() && right.IsNull()) return Variant::Null();
    return Variant(Concat(left, right));
  }
  // These groups must branch off before the Null test below, because a Null operand does not
  // always make a logical result Null.
  switch (op) {
    case Operator::kEqual:
    case Operator::kNotEqual:
    case Operator::kLess:
    case Operator::kGreater:
    case Operator::kLessOrEqual:
    case Operator::kGreaterOrEqual:
      return Comparison(op, left, right);
    case Operator::kAnd:
    case Operator::kOr:
    case Operator::kXor:
    case Operator::kEqv:
    case Operator::kImp:
      return Logical(op, left, right);
    default:
      break;
  }
  if (left.IsNull() || right.IsNull()) {
    // The other side must still be of a type that can be a number, or 13 is raised. Null * "abc"
    // gives Null, as the text is not read.
    if (!left.IsNull()) RankOf(left);
    if (!right.IsNull()) RankOf(right);
    return Variant::Null();
  }
  switch (op) {
    case Operator::kAdd:
      return Add(left, right);
    case Operator::kSubtract:
      return Subtract(left, right);
    case Operator::kMultiply:
      return Numeric(Arithmetic::kMultiply, left, right);
    case Operator::kDivide:
      return Divide(left, right);
    case Operator::kPower:
      return Power(left, right);
    default:
      return WholeDivision(op, left, right);
  }
}

}  // namespace kiv::detail
