// Reads JSON text into a document, quickly and safely: strict RFC 8259
// grammar, strings checked to be UTF-8, nesting at most maxDepth levels.
// Raises DecodeError for anything else; never reads past the text.
#pragma once

#include <string_view>

#include "wire/variant_json.hpp"

namespace kiv::wire {

Json ReadJson(std::string_view text, int maxDepth);

}  // namespace kiv::wire
