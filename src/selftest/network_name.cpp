/*
 * Asks the system for the host name, giving empty text on failure.
 */
#include "selftest/network_name.hpp"

#include <limits.h>
#include <unistd.h>

namespace kiv::detail {

std::string NetworkName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name) != 0) return {};
  // POSIX leaves a truncated name's terminator unspecified.
  name[HOST_NAME_MAX] = '\0';
  return name;
}

}  // namespace kiv::detail
