/*
 * Returns the KIV_VERSION macro, whose value is fixed at compile time.
 */
#include "kiv/version.hpp"

namespace kiv {

const char* Version() {
  return KIV_VERSION;
}

}  // namespace kiv
