// What the wire decoder does with one untrusted body, on both sides: as a
// request the server reads, and as a response the client reads. Decoded
// values are encoded again. Anything but DecodeError and RequestError
// escaping, a crash, a hang or a leak is a fault.
#pragma once

#include <string_view>

#include "wire/rpc_message.hpp"

namespace kiv::fuzz {

inline void DecodeWireInput(std::string_view body) {
  try {
    auto request = wire::ParseRequest(body);
    auto params = wire::DecodeParams(request.params);
    wire::EncodeRequest(request.method, params, 1);
  } catch (const wire::RequestError&) {
  } catch (const wire::DecodeError&) {
  }
  try {
    auto response = wire::ParseResponse(body, 1);
    wire::EncodeResult(1, response.value, response.byref);
  } catch (const wire::DecodeError&) {
  }
}

}  // namespace kiv::fuzz
