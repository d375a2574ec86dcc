/*
 * Both functions rest on one KeysEqual comparison with the portal's ProgID, so the check that
 * raises and the one that answers cannot disagree.
 */
#include "transport/portal_class.hpp"

#include <string>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "kiv/variant.hpp"

namespace kiv::transport {

bool IsPortalClass(std::string_view progId) {
  return KeysEqual(progId, detail::kProgIdPortal);
}

void RequirePortalClass(std::string_view progId, std::string_view source) {
  if (!IsPortalClass(progId)) {
    RaisePlatformError(ErrorNumber::kClassNotRegistered, std::string(source));
  }
}

}  // namespace kiv::transport
