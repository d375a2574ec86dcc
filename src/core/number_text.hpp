// Numbers written as the platform writes them as text: up to 15 significant
// digits for Doubles (7 for Singles) with the user's decimal separator, no
// thousands separator, exponent form ("1E+15", "1.5E-05") from 1E+15 (Singles
// 1E+07) upwards and below 0.0001. Non-finite values are written "NaN",
// "Infinity" and "-Infinity".
#pragma once

#include <optional>
#include <string>

#include "kiv/variant.hpp"

namespace kiv::detail {

void AppendDouble(std::string& out, double value);
// The Double that AppendDouble's text of a finite value reads back as: the
// value itself when its shortest round-trip form has at most 15 significant
// digits, else the value rounded to 15 of them (-0 stays -0); nullopt when
// the rounded value is no finite Double (beyond the largest one).
std::optional<double> FifteenDigitDouble(double value);
// Whether FifteenDigitDouble gives the value itself back: a finite value of
// at most 15 significant digits. Cheaper than comparing the two, for walks
// over columns whose values mostly need no change.
bool FifteenDigitsAtMost(double value);

// A magnitude from 1e-7 to below 1e15 scaled by an exact power of ten,
// 10^power (power 0 to 22), to 15 digits before the point: 1e14 <= scaled
// < 1e15, with the one rounding of the product (at most 1/16 off, below
// 2^50); nullopt for a magnitude outside that range.
struct FifteenDigitScaling {
  double scaled = 0;
  int power = 0;
};
std::optional<FifteenDigitScaling> ScaleToFifteenDigits(double magnitude);
// 10^power for power 0 to 22, each exact as a double.
double ExactPowerOfTen(int power);
void AppendSingle(std::string& out, float value);
// Up to four decimals, trailing zeros dropped.
void AppendCurrency(std::string& out, Currency value);
// Decimal digits with a leading "-" when negative.
void AppendInteger(std::string& out, long long value);

}  // namespace kiv::detail
