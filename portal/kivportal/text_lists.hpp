// The text lists that item and attribute saves send. Each list is an array
// of texts; an empty array, or one holding a single empty text, has no
// entries. Numbers are decimal and may have spaces around them. Any entry
// that cannot be read raises kInvalidArgument naming the list and the
// 0-based entry.
//
//   attribute list        "ID,Name,Description,Icon"  (ID: the base attribute)
//   parameter list        "Position,Index,Value"      (SaveItem)
//                         "Index,Value"               (SaveAttribute)
//   permission list       "Position,LoginID, Flags"   (SaveItem, attributes)
//                         "LoginID,Flags"             (items, SaveAttribute)
//
// Texts are not escaped: the value of a parameter is everything after its
// last separator field, commas included; in an attribute entry the icon is
// after the last comma and the name ends at the first comma after the ID,
// so a description may contain commas and a name may not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/portal_service.hpp"

namespace kiv::portal {

struct AttributeEntry {
  std::int64_t baseId = 0;
  std::string name;
  std::string description;
  std::int32_t icon = 0;
};

struct ParameterEntry {
  std::int64_t position = -1;  // -1 in the form without a position
  std::int32_t index = 0;
  std::string value;
};

struct PermissionEntry {
  std::int64_t position = -1;
  std::int64_t loginId = 0;
  std::int32_t flags = 0;
};

std::vector<AttributeEntry> ParseAttributeList(const TextList& list);
std::vector<ParameterEntry> ParseParameterList(const TextList& list, bool withPosition);
std::vector<PermissionEntry> ParsePermissionList(const TextList& list, bool withPosition);

}  // namespace kiv::portal
