// Effective access of a login on an element, as kivAccessFlags bits.
//
// Rights add up, they are never taken away: the effective access on an item
// is the OR of the login's portal-wide rights, and of every permission held
// by the login or by a group it belongs to on the item and on each of its
// ancestors. An attribute adds its own permissions to those of its item.
// Group membership is one level deep (groups do not contain groups).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "auth.hpp"
#include "store.hpp"

namespace kiv::portal {

// SQL condition on a permission row's login_id column `p.login_id` for the
// login bound as ?2: the login itself or one of its groups.
inline constexpr std::string_view kCallerLogins =
    "(p.login_id = ?2 OR p.login_id IN (SELECT group_id FROM memberships WHERE member_id = ?2))";

// Rights on an item; nullopt when there is no such item.
std::optional<std::int32_t> ItemRights(Connection& connection, const Caller& caller,
                                       std::int64_t itemId);
// Rights that the children of parentId inherit: the portal-wide rights for
// the top level (-1), else ItemRights of the parent.
std::optional<std::int32_t> InheritedRights(Connection& connection, const Caller& caller,
                                            std::int64_t parentId);

struct AttributeAccess {
  std::int64_t itemId = 0;
  std::int32_t dataType = 0;
  std::int32_t dataFormat = 0;
  std::int32_t rights = 0;
};
// The attribute's item, type, format and the caller's rights on it; nullopt
// when there is no such attribute.
std::optional<AttributeAccess> AttributeRights(Connection& connection, const Caller& caller,
                                               std::int64_t attributeId);

bool Has(std::int32_t rights, std::int32_t flag);

// Raises kNotFound (no View: the element is treated as absent) or
// kAccessDenied (View without the needed right); what names the element kind.
void Require(std::optional<std::int32_t> rights, std::int32_t flag, std::string_view what);

}  // namespace kiv::portal
