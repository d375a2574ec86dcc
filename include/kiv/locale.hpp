// The user's number format, as the library reads it. The library never
// changes the process locale: it reads the locale named by LC_ALL,
// LC_NUMERIC or LANG (the first that is set) on its own.
#pragma once

#include <optional>
#include <string>

namespace kiv {

// The decimal separator of the user's locale; "." when none is named or the
// named locale is not installed. Each locale name is read once and cached.
std::string DecimalSeparator();

// Replaces the separator the environment gives (tests, or an application
// that knows better); nullopt goes back to the environment.
void OverrideDecimalSeparator(std::optional<std::string> separator);

}  // namespace kiv
