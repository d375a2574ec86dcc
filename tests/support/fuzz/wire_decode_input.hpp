// What the wire decoder does with one untrusted body, on both sides: as a
// request the server reads, and as a response the client reads. Decoded
// values are encoded again. Anything but DecodeError and RequestError
// escaping, a crash, a hang or a leak is a fault.
#pragma once

#include <cmath>
#include <string_view>

#include "wire/json_reader.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::fuzz {

inline void DecodeWireInput(std::string_view body) {
  try {
    auto request = wire::ParseRequest(wire::ParseBody(body));
    auto params = wire::DecodeParams(request.params);
    wire::EncodeRequest(request.method, params, 1);
  } catch (const wire::RequestError&) {
  } catch (const wire::DecodeError&) {
  }
  try {
    auto response = wire::ParseResponse(std::string(body), 1);
    wire::EncodeResult(1, response.value, response.byref);
    wire::EncodeResult(1, response.value, response.byref, true);
  } catch (const wire::DecodeError&) {
  }
}

inline bool HasNonFinite(const wire::Json& json) {
  if (json.is_number_float()) return !std::isfinite(json.get<double>());
  if (json.is_structured()) {
    for (const auto& element : json) {
      if (HasNonFinite(element)) return true;
    }
  }
  return false;
}

// The wire's JSON reader reads a document exactly as the reference parser
// does, and refuses only what the reference refuses, numbers beyond a double
// (which the reference reads as infinities) and raw NUL characters (where
// the reference stops reading).
inline bool ReaderAgreesWithReference(std::string_view body) {
  constexpr int kDepth = 10000;
  if (body.find('\0') != std::string_view::npos) {
    try {
      wire::ReadJson(body, kDepth);
      return false;
    } catch (const wire::DecodeError&) {
      return true;
    }
  }
  auto reference = wire::Json::parse(body.begin(), body.end(), nullptr, false);
  try {
    auto mine = wire::ReadJson(body, kDepth);
    return !reference.is_discarded() && mine == reference;
  } catch (const wire::DecodeError&) {
    return reference.is_discarded() || HasNonFinite(reference) ||
           body.find(std::string(kDepth, '[')) != std::string_view::npos ||
           body.find(std::string(kDepth, '{')) != std::string_view::npos;
  }
}

}  // namespace kiv::fuzz
