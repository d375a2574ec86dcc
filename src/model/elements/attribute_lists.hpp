// The text lists that item and attribute saves send: entries joined with
// literal separators, numbers in decimal, nothing escaped.
#pragma once

#include <string>
#include <string_view>

#include "kiv/parameters.hpp"
#include "kiv/portal_service.hpp"
#include "kiv/security.hpp"

namespace kiv::detail {

// A list that starts as one empty entry; the first entry added replaces it,
// so a list that receives none is sent as that single empty entry.
class SaveList {
 public:
  void Add(std::string entry) {
    if (started_) {
      list_.push_back(std::move(entry));
    } else {
      list_[0] = std::move(entry);
      started_ = true;
    }
  }
  TextList& List() { return list_; }

 private:
  TextList list_{""};
  bool started_ = false;
};

// Index "," value as text; raises when the value has no text (Null, an
// object).
inline std::string ParameterEntry(const KivParameter& parameter) {
  return std::to_string(parameter.Index()) + "," + CStr(parameter.Value());
}

// Login ID, separator, privilege.
inline std::string PermissionEntry(const KivPermission& permission, std::string_view separator) {
  return std::to_string(permission.Login()->ID()) + std::string(separator) +
         std::to_string(static_cast<std::int32_t>(permission.Privilege()));
}

}  // namespace kiv::detail
