// Numbers written as the platform writes them as text: up to 15 significant
// digits for Doubles (7 for Singles) with the user's decimal separator, no
// thousands separator, exponent form ("1E+15", "1.5E-05") from 1E+15 (Singles
// 1E+07) upwards and below 0.0001. Non-finite values are written "NaN",
// "Infinity" and "-Infinity".
#pragma once

#include <string>

#include "kiv/variant.hpp"

namespace kiv::detail {

void AppendDouble(std::string& out, double value);
void AppendSingle(std::string& out, float value);
// Up to four decimals, trailing zeros dropped.
void AppendCurrency(std::string& out, Currency value);
// Decimal digits with a leading "-" when negative.
void AppendInteger(std::string& out, long long value);

}  // namespace kiv::detail
