// The operators of the expression language on variants, with the platform's
// type rules: whole numbers widen on overflow (Integer, Long, Double), / and
// ^ give Doubles, a date plus or minus a number is a date, a date minus a
// date a Double, + joins two texts and adds a number and a numeric text,
// comparisons give Booleans, and Null propagates (And, Or and Imp decide
// where the other side settles the result).
#pragma once

#include "time/expression_node.hpp"

namespace kiv::detail {

// Raises 13 for operands that are no numbers where numbers are needed, 11
// for a division by zero, 6 for an overflow that cannot widen (or 0/0), 5 for
// a power that has no real result.
Variant ApplyUnary(Operator op, const Variant& operand);
Variant ApplyBinary(Operator op, const Variant& left, const Variant& right);

}  // namespace kiv::detail
