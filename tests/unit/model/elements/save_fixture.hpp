// A parent group in the items cache with its level loaded, and scripted
// answers for the save exchanges.
#pragma once

#include <string>
#include <vector>

#include "support/fake_connection.hpp"

namespace kiv::testing {

// Argument positions of SaveItem.
enum SaveItemArg : std::size_t {
  kItemId = 1,
  kParentId = 2,
  kType = 3,
  kIcon = 4,
  kName = 5,
  kDescription = 6,
  kItemPermissions = 7,
  kAttributeList = 8,
  kParameterList = 9,
  kAttributePermissionList = 10,
  kAttributeIds = 11,
};

// SaveItem answering result after writing the new item ID and the new
// attribute IDs back.
inline FakePortalService::Handler SaveItemAnswer(Variant result, std::int32_t id,
                                                 VariantArray attributeIds = {}) {
  return [=](std::vector<Variant>& args) {
    args[kItemId] = id;
    if (!attributeIds.empty()) args[kAttributeIds] = attributeIds;
    return result;
  };
}

struct SaveFixture {
  FakeConnection portal;
  KivItemPtr parent = portal.Item(12, "Plant");
  std::vector<std::int32_t> itemAdded, itemUpdated;
  std::vector<std::pair<std::int32_t, std::int32_t>> attributeAdded, attributeUpdated,
      attributeDeleted;

  SaveFixture() {
    detail::ItemTestAccess::AddItem(*portal.items, parent);
    auto& events = portal.connection->Handlers();
    events.ItemAdded = [this](std::int32_t id) { itemAdded.push_back(id); };
    events.ItemUpdated = [this](std::int32_t id) { itemUpdated.push_back(id); };
    events.AttributeAdded = [this](std::int32_t a, std::int32_t i) {
      attributeAdded.push_back({a, i});
    };
    events.AttributeUpdated = [this](std::int32_t a, std::int32_t i) {
      attributeUpdated.push_back({a, i});
    };
    events.AttributeDeleted = [this](std::int32_t a, std::int32_t i) {
      attributeDeleted.push_back({a, i});
    };
  }

  // A saved item below the parent, with its parts loaded and empty.
  KivItemPtr SavedItem(std::int32_t id, const std::string& name,
                       std::int32_t access = kivAccessFull) {
    auto item = portal.Item(id, name, access);
    LinkChild(*parent, item);
    detail::ItemTestAccess::AddItem(*portal.items, item);
    detail::ItemTestAccess::AttributesLoaded(*item, true);
    detail::ItemTestAccess::PermissionsLoaded(*item, true);
    return item;
  }

  RecordedCall Only(const std::string& method) const {
    const auto calls = portal.fake->CallsTo(method);
    return calls.size() == 1 ? calls[0] : RecordedCall{"<" + method + " not called once>", {}};
  }
};

}  // namespace kiv::testing
