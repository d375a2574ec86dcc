/*
 * Looks for the first three commas in turn and cuts the text at them, without trimming or
 * unescaping a field.
 */
#include "wire/connection_string.hpp"

namespace kiv::wire {

std::optional<ConnectionFields> ParseConnectionString(std::string_view text) {
  std::size_t first = text.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t third = text.find(',', second + 1);
  if (third == std::string_view::npos) return std::nullopt;
  ConnectionFields fields;
  fields.server = text.substr(0, first);
  fields.user = text.substr(first + 1, second - first - 1);
  // Only the exact text "1" sets the flag; "true", " 1" and an empty field leave it false.
  fields.integrated = text.substr(second + 1, third - second - 1) == "1";
  // For "s,u,1,p,q" the third comma is at 5, so the password is "p,q".
  fields.password = text.substr(third + 1);
  return fields;
}

}  // namespace kiv::wire
