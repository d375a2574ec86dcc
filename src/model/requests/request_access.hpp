// The library's own way into the private members of the data request
// classes. The only friend of KivDataParameters, KivDataRequest and
// KivDataRequests.
#pragma once

#include <memory>
#include <utility>

#include "kiv/requests.hpp"

namespace kiv::detail {

class RequestAccess {
 public:
  static void SetAttrib(KivDataRequest& request, std::shared_ptr<KivAttribute> attribute) {
    request.SetAttrib(std::move(attribute));
  }
};

}  // namespace kiv::detail
