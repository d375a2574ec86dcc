// What DispatchPortalCall raises when the call itself is wrong, as opposed to
// a failure of the service: an unknown operation (438), a wrong number of
// arguments (450), an argument that does not convert to its type (13, or the
// conversion's own number). Source "KivPortal.KivData".
#pragma once

#include "kiv/error.hpp"

namespace kiv::wire {

class CallError : public Error {
 public:
  using Error::Error;
};

inline constexpr std::int32_t kUnknownOperation = 438;
inline constexpr std::int32_t kWrongArgumentCount = 450;

}  // namespace kiv::wire
