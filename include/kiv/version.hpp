#pragma once

namespace kiv {

// The library's version, "major.minor.patch".
const char* Version();

}  // namespace kiv
