#include <cmath>

#include "kiv/error.hpp"
#include "kiv/variant.hpp"

namespace kiv {

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * static_cast<double>(kScale));
  // 2^63: the first value outside the 64-bit range on either side but the lowest.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(scaled >= -kLimit && scaled < kLimit)) RaisePlatformError(ErrorNumber::kOverflow);
  return Currency{static_cast<std::int64_t>(scaled)};
}

}  // namespace kiv
