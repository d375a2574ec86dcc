// Untrusted save text lists (one entry per input line) through every list
// reader of the portal. A list is either refused with kiv::Error or read into
// entries whose numbers fit 32 bits, and the entries written back in the
// list's own form read the same again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/error.hpp"
#include "support/fuzz/fuzz_check.hpp"
#include "text_lists.hpp"

namespace kiv::fuzz {

namespace text_lists {

inline bool Fits32(std::int64_t value) {
  return value >= INT32_MIN && value <= INT32_MAX;
}

// Splits at each newline and keeps empty entries: "a\n\nb" gives "a", "" and "b", and "a\n" gives
// "a" and "". Empty input gives one empty entry, so the list always has at least one.
inline TextList Lines(std::string_view text) {
  TextList lines;
  std::size_t from = 0;
  while (true) {
    const auto end = text.find('\n', from);
    lines.emplace_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

// Turns a refusal into an empty result, which callers treat like a list without entries. Only
// Error is caught; any other exception escapes to the caller as a fault.
template <typename Parse>
auto Read(const TextList& list, Parse parse) -> decltype(parse(list)) {
  try {
    return parse(list);
  } catch (const Error&) {
    return {};
  }
}

inline void Attributes(const TextList& list) {
  const auto entries = Read(list, portal::ParseAttributeList);
  TextList again;
  for (const auto& e : entries) {
    // A comma inside the name would shift the fields after it once the entry is joined again
    // below.
    Check(Fits32(e.baseId) && e.name.find(',') == std::string::npos, "attribute entry");
    again.push_back(std::to_string(e.baseId) + "," + e.name + "," + e.description + "," +
                    std::to_string(e.icon));
  }
  if (entries.empty()) return;
  // Parsed without Read on purpose: refusing a list rebuilt from accepted entries is a fault, so
  // the Error must escape.
  const auto reread = portal::ParseAttributeList(again);
  // Check throws on a mismatch, which keeps reread[i] within bounds in the loop below.
  Check(reread.size() == entries.size(), "attributes read again");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(reread[i].baseId == entries[i].baseId && reread[i].name == entries[i].name &&
              reread[i].description == entries[i].description && reread[i].icon == entries[i].icon,
          "attribute read again");
  }
}

// Does the round trip for one of two layouts: position 2, index 1 and value x are written back as
// "2,1,x" with positions and as "1,x" without.
inline void Parameters(const TextList& list, bool withPosition) {
  const auto entries = Read(list, [withPosition](const TextList& l) {
    return portal::ParseParameterList(l, withPosition);
  });
  TextList again;
  for (const auto& e : entries) {
    // Without positions in the text, the parser has to report -1 for each entry.
    Check(Fits32(e.position) && (withPosition || e.position == -1), "parameter entry");
    again.push_back((withPosition ? std::to_string(e.position) + "," : std::string()) +
                    std::to_string(e.index) + "," + e.value);
  }
  if (entries.empty()) return;
  const auto reread = portal::ParseParameterList(again, withPosition);
  Check(reread.size() == entries.size(), "parameters read again");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(reread[i].position == entries[i].position && reread[i].index == entries[i].index &&
              reread[i].value == entries[i].value,
          "parameter read again");
  }
}

inline void Permissions(const TextList& list, bool withPosition) {
  const auto entries = Read(list, [withPosition](const TextList& l) {
    return portal::ParsePermissionList(l, withPosition);
  });
  TextList again;
  for (const auto& e : entries) {
    // The flags may use only the five lowest bits, hence 0 to 31.
    Check(Fits32(e.position) && Fits32(e.loginId) && e.flags >= 0 && e.flags <= 31,
          "permission entry");
    // Position 1, login 7 and flags 3 become "1,7,3", or "7,3" in the layout without positions.
    again.push_back((withPosition ? std::to_string(e.position) + "," : std::string()) +
                    std::to_string(e.loginId) + "," + std::to_string(e.flags));
  }
  if (entries.empty()) return;
  const auto reread = portal::ParsePermissionList(again, withPosition);
  Check(reread.size() == entries.size(), "permissions read again");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(reread[i].position == entries[i].position && reread[i].loginId == entries[i].loginId &&
              reread[i].flags == entries[i].flags,
          "permission read again");
  }
}

}  // namespace text_lists

// The same lines go to each parser in turn, whatever layout they were meant for, so one input
// covers both layouts. A refusal by one parser does not stop the others.
inline void TextListsInput(std::string_view input) {
  const auto list = text_lists::Lines(input);
  text_lists::Attributes(list);
  for (const bool withPosition : {false, true}) {
    text_lists::Parameters(list, withPosition);
    text_lists::Permissions(list, withPosition);
  }
}

}  // namespace kiv::fuzz
