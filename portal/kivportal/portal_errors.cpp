/*
 * Raises portal errors by throwing kiv::Error with kPortalSource as the source.
 */
#include "portal_errors.hpp"

#include "kiv/error.hpp"

namespace kiv::portal {

void RaisePortal(std::int32_t number, std::string description) {
  throw Error(number, std::string(kPortalSource), std::move(description));
}

}  // namespace kiv::portal
