#pragma once

#include "kiv/export.hpp"

namespace kiv {

// The library's version, "major.minor.patch".
KIV_API const char* Version();

}  // namespace kiv
