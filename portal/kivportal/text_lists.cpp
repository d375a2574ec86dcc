/*
 * Parses the text lists of attributes, parameters and permissions into entry structs. Each parser
 * first lets IsEmptyList settle the empty forms, then splits every text at its commas and reads
 * the numeric fields through ReadNumber. Parameter and permission entries share SplitNumbers for
 * their leading numbers, while attribute entries are cut from both ends. The first invalid entry
 * raises an error, so a caller gets either the whole list or nothing.
 */
#include "text_lists.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

std::optional<std::int64_t> ReadNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  // The result is 64 bits wide but held to the 32-bit range, so the callers' casts to std::int32_t
  // lose nothing.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

[[noreturn]] void Invalid(std::string_view list, std::size_t entry) {
  RaisePortal(PortalError::kInvalidArgument, "Entry " + std::to_string(entry) + " of the " +
                                                 std::string(list) + " list is not valid");
}

// Only a single empty text means "no entries"; with two empty texts, entry 0 is reported as
// invalid.
bool IsEmptyList(const TextList& list) {
  return list.empty() || (list.size() == 1 && list[0].empty());
}

// Splits off the leading numeric fields separated by commas; the rest after
// the last of them is returned in rest.
bool SplitNumbers(std::string_view text, std::size_t count, std::vector<std::int64_t>& numbers,
                  std::string_view& rest) {
  numbers.clear();
  for (std::size_t i = 0; i < count; ++i) {
    auto comma = text.find(',');
    bool last = i + 1 == count;
    auto field = comma == std::string_view::npos ? text : text.substr(0, comma);
    auto number = ReadNumber(field);
    if (!number) return false;
    numbers.push_back(*number);
    // Running out of commas is fine only on the last number: for two fields, "5,7" succeeds with
    // an empty rest and "5" fails.
    if (comma == std::string_view::npos) {
      if (!last) return false;
      text = {};
      rest = {};
      return true;
    }
    text.remove_prefix(comma + 1);
  }
  rest = text;
  return true;
}

}  // namespace

std::vector<AttributeEntry> ParseAttributeList(const TextList& list) {
  std::vector<AttributeEntry> entries;
  if (IsEmptyList(list)) return entries;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view text = list[i];
    auto first = text.find(',');
    auto last = text.rfind(',');
    // An entry needs at least three commas. This test catches none or one, and the search for
    // split below catches two.
    if (first == std::string_view::npos || last == first) Invalid("attribute", i);
    // Cutting at the outer commas leaves name and description: "5,Speed,Motor, main,3" gives the
    // middle "Speed,Motor, main", which splits into "Speed" and "Motor, main".
    auto middle = text.substr(first + 1, last - first - 1);
    auto split = middle.find(',');
    if (split == std::string_view::npos) Invalid("attribute", i);
    auto id = ReadNumber(text.substr(0, first));
    auto icon = ReadNumber(text.substr(last + 1));
    if (!id || !icon) Invalid("attribute", i);
    entries.push_back({*id, std::string(middle.substr(0, split)),
                       std::string(middle.substr(split + 1)), static_cast<std::int32_t>(*icon)});
  }
  return entries;
}

std::vector<ParameterEntry> ParseParameterList(const TextList& list, bool withPosition) {
  std::vector<ParameterEntry> entries;
  if (IsEmptyList(list)) return entries;
  std::vector<std::int64_t> numbers;
  std::string_view rest;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view text = list[i];
    auto comma = text.find(',');
    std::size_t fields = withPosition ? 2 : 1;
    // The value may be empty but its separator must be there.
    std::size_t commas = 0;
    // SplitNumbers alone would accept "2,1" with an empty rest, so the commas are counted: with a
    // position, "2,1," is an empty value and "2,1" is refused.
    for (char c : text) commas += c == ',' ? 1 : 0;
    if (comma == std::string_view::npos || commas < fields) Invalid("parameter", i);
    if (!SplitNumbers(text, fields, numbers, rest)) Invalid("parameter", i);
    ParameterEntry entry;
    entry.position = withPosition ? numbers[0] : -1;
    // The index is the last number read in both forms. With a position, "2,1,a,b" gives position
    // 2, index 1 and value "a,b".
    entry.index = static_cast<std::int32_t>(numbers.back());
    entry.value = std::string(rest);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<PermissionEntry> ParsePermissionList(const TextList& list, bool withPosition) {
  std::vector<PermissionEntry> entries;
  if (IsEmptyList(list)) return entries;
  std::vector<std::int64_t> numbers;
  std::string_view rest;
  std::size_t fields = withPosition ? 3 : 2;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Unlike a parameter, a permission has no free text, so anything left after the numbers makes
    // the entry invalid.
    if (!SplitNumbers(list[i], fields, numbers, rest) || !rest.empty()) Invalid("permission", i);
    PermissionEntry entry;
    entry.position = withPosition ? numbers[0] : -1;
    // Counting back from fields serves both forms: the login is numbers[1] with a position and
    // numbers[0] without.
    entry.loginId = numbers[fields - 2];
    entry.flags = static_cast<std::int32_t>(numbers[fields - 1]);
    if (entry.flags < 0 || entry.flags > 31) Invalid("permission", i);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace kiv::portal
