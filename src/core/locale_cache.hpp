// Fast access to the user's decimal separator for the conversions.
#pragma once

#include <string_view>

namespace kiv::detail {

// The same text as DecimalSeparator(), without a copy. The view stays valid on
// the calling thread until its next call.
std::string_view CurrentDecimalSeparator();

}  // namespace kiv::detail
