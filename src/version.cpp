#include "kiv/version.hpp"

namespace kiv {

const char* Version() {
  return "0.1.0";
}

}  // namespace kiv
