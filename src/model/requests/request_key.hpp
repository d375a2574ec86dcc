// The key of a request in its collection: "I" followed by the attribute ID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::detail {

inline std::string RequestKey(std::string_view id) {
  std::string key;
  key.reserve(id.size() + 1);
  key += 'I';
  key += id;
  return key;
}

inline std::string RequestKey(std::int32_t attributeId) {
  return RequestKey(std::to_string(attributeId));
}

}  // namespace kiv::detail
