// What the item family reaches of KivAttribute and KivAttributes: making and
// emptying an item's attributes, their change flags, the pending deletions
// and the IDs a save writes back. The attribute loader has its own
// (attribute_load_access.hpp); KivAttributes reaches KivAttribute as its
// friend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kiv/attributes.hpp"

namespace kiv::detail {

class AttributeAccess {
 public:
  // --- KivAttribute ---------------------------------------------------------
  static void SetID(KivAttribute& a, std::int32_t value) { a.SetID(value); }
  static void SetIsNew(KivAttribute& a, bool flag) { a.SetIsNew(flag); }
  static void ClearChangeFlags(KivAttribute& a, bool flag) { a.ClearChangeFlags(flag); }
  static bool LoadParameters(KivAttribute& a) { return a.LoadParameters(); }

  // --- KivAttributes --------------------------------------------------------
  static std::shared_ptr<KivAttributes> NewAttributes() { return KivAttributes::New(); }
  static const std::vector<std::shared_ptr<KivAttribute>>& Members(
      const KivAttributes& attributes) {
    return attributes.members_;
  }
  static std::vector<std::int32_t>& GetPendingDeletions(KivAttributes& attributes) {
    return attributes.GetPendingDeletions();
  }
  static bool HasChanges(const KivAttributes& attributes) { return attributes.HasChanges(); }
  static void Clear(KivAttributes& attributes) { attributes.Clear(); }
};

}  // namespace kiv::detail
