// The user's number format, as the library reads it. The library never
// changes the process locale: it reads the locale named by LC_ALL,
// LC_NUMERIC or LANG (the first that is set and not empty) on its own.
// Safe to call from several threads.
#pragma once

#include <optional>
#include <string>

#include "kiv/export.hpp"

namespace kiv {

// The decimal separator of the user's locale; "." when none is named or the
// named locale is not installed. The environment is read on first use and
// kept (every number conversion asks); OverrideDecimalSeparator makes the
// next call read it again. Separators longer than 16 bytes are cut there.
KIV_API std::string DecimalSeparator();

// Replaces the separator the environment gives (tests, or an application
// that knows better); nullopt goes back to the environment, read afresh (so
// a process that changes LC_ALL, LC_NUMERIC or LANG calls this with nullopt).
KIV_API void OverrideDecimalSeparator(std::optional<std::string> separator);

}  // namespace kiv
