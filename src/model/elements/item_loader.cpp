#include "model/elements/item_loader.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_loader.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_load_access.hpp"

namespace kiv::detail {
namespace {}  // namespace

// Column positions of an item result set, looked up once per table; a
// missing column is -1, so reading it fails like reading it by name.
struct ItemLoader::Columns {
  explicit Columns(const Recordset& table)
      : id(table.FindField("ID")),
        name(table.FindField("Name")),
        description(table.FindField("Description")),
        typeId(table.FindField("TypeID")),
        iconId(table.FindField("IconID")),
        accessFlag(table.FindField("AccessFlag")),
        parentId(table.FindField("ParentID")),
        hasChildren(table.FindField("HasChildren")) {}
  std::int32_t id, name, description, typeId, iconId, accessFlag, parentId, hasChildren;
};

// The current row's values, each column read once. A column the table lacks
// (or that cannot be read) fails every statement that uses it.
struct ItemLoader::Row {
  struct Cell {
    Variant value;
    bool present = false;
    const Variant& Get() const {
      if (!present) RaisePlatformError(ErrorNumber::kInvalidArgument);
      return value;
    }
    // The text of the value, taken over when it is a text already.
    std::string TakeText() {
      if (auto* text = present ? value.Get<std::string>() : nullptr) return std::move(*text);
      return TextOrEmpty(Get());
    }
  };
  Row(const Recordset& table, const Columns& c) {
    Read(table, c.id, id);
    Read(table, c.name, name);
    Read(table, c.description, description);
    Read(table, c.typeId, typeId);
    Read(table, c.iconId, iconId);
    Read(table, c.accessFlag, accessFlag);
    Read(table, c.parentId, parentId);
    Read(table, c.hasChildren, hasChildren);
  }
  static void Read(const Recordset& table, std::int32_t column, Cell& cell) {
    if (column < 0) return;
    try {
      cell.value = table.Value(column);
      cell.present = true;
    } catch (...) {
    }
  }
  Cell id, name, description, typeId, iconId, accessFlag, parentId, hasChildren;
};

namespace {

// ZeroPrefixed without building the text for the common whole-number
// values: "0" & n reads back as n, and "0-n" does not read (error 13).
std::int32_t ZeroPrefixedWhole(const Variant& value) {
  std::int32_t number;
  if (const auto* l = value.Get<std::int32_t>()) {
    number = *l;
  } else if (const auto* i = value.Get<std::int16_t>()) {
    number = *i;
  } else {
    return ZeroPrefixed(value);
  }
  if (number < 0) RaisePlatformError(ErrorNumber::kTypeMismatch);
  return number;
}

// value = number, in three-valued logic: Null gives nullopt.
std::optional<bool> Is(const Variant& value, std::int32_t number) {
  if (const auto* l = value.Get<std::int32_t>()) return *l == number;
  return Equals(value, Variant(number));
}

// CLng, without the general conversion for a value that is a Long already.
std::int32_t Whole(const Variant& value) {
  if (const auto* l = value.Get<std::int32_t>()) return *l;
  return CLng(value);
}

// a Or b as the platform evaluates it: True wins over Null; Null otherwise
// cannot be stored in a Boolean (error 94).
bool Or(std::optional<bool> a, std::optional<bool> b) {
  if (a.value_or(false) || b.value_or(false)) return true;
  if (!a || !b) RaisePlatformError(ErrorNumber::kInvalidUseOfNull);
  return false;
}

// A level row whose "HasChildren" is False needs no exchange for its
// children: the item's level below is known to be empty. An item whose
// children were loaded already, or that holds a child, is left alone; Null
// or any other value changes nothing, so the item loads as without the
// column.
void MarkLeaf(KivItem& item, const Variant& hasChildren) {
  const auto* flag = hasChildren.Get<bool>();
  if (!flag || *flag || detail::ItemLoadAccess::ChildrenLoaded(item)) return;
  if (!detail::ItemLoadAccess::FirstChildLink(item).expired()) return;
  detail::ItemLoadAccess::ChildrenLoaded(item, true);
}

std::shared_ptr<KivItems> CacheOf(const std::shared_ptr<KivConnection>& connection) {
  return connection ? connection->Items() : nullptr;
}

struct LevelEntry {
  std::shared_ptr<KivItem> item;
  bool cached;
  bool dropped = false;
};

// Drops every entry whose ID an earlier entry of the level already has.
// IDs within a compact range are marked in a table; others are sorted.
void DropRepeatedIds(std::vector<LevelEntry>& level) {
  if (level.size() < 2) return;
  std::int64_t low = level.front().item->ID(), high = low;
  for (const auto& e : level) {
    low = std::min<std::int64_t>(low, e.item->ID());
    high = std::max<std::int64_t>(high, e.item->ID());
  }
  if (high - low < 4 * static_cast<std::int64_t>(level.size())) {
    std::vector<bool> seen(static_cast<std::size_t>(high - low + 1));
    for (auto& e : level) {
      auto slot = seen[static_cast<std::size_t>(e.item->ID() - low)];
      e.dropped = slot;
      slot = true;
    }
  } else {
    std::vector<std::pair<std::int32_t, std::size_t>> order;
    order.reserve(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) order.emplace_back(level[i].item->ID(), i);
    std::sort(order.begin(), order.end());
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (order[i].first == order[i - 1].first) level[order[i].second].dropped = true;
    }
  }
  std::erase_if(level, [](const LevelEntry& e) { return e.dropped; });
}

}  // namespace

PortalService& ItemLoader::ServiceOf(const std::shared_ptr<KivConnection>& connection) {
  if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
  return detail::ConnectionAccess::RequireServerObject(*connection);
}

void ItemLoader::FillCommon(KivItem& item, Row& row, bool id3ReadOnly) {
  Tolerant([&] { item.Name(row.name.TakeText()); });
  Tolerant([&] { item.ID(Whole(row.id.Get())); });
  Tolerant([&] { item.Description(row.description.TakeText()); });
  Tolerant([&] {
    const auto readOnly = Is(row.typeId.Get(), 1);
    item.ReadOnly(id3ReadOnly ? Or(readOnly, Is(row.id.Get(), 3)) : Or(readOnly, false));
  });
  Tolerant([&] {
    detail::ItemLoadAccess::SetIsGroup(item, Or(item.ReadOnly(), Is(row.typeId.Get(), 64)));
  });
  Tolerant([&] { item.Icon(ZeroPrefixedWhole(row.iconId.Get())); });
}

bool ItemLoader::LoadChildItems(const std::shared_ptr<KivItem>& item,
                                const std::shared_ptr<KivConnection>& connection) {
  auto conn = item ? detail::ItemAccess::GetConnection(*item) : connection;
  std::int32_t parentId = item ? item->ID() : -1;
  if (!conn) return false;
  // The item exchanges here pass a copy of the connection string, so a text
  // the service leaves there is not kept (the parts loaders and the item save
  // pass the stored one).
  std::string connectionString = conn->ConnectionString();
  auto table = ServiceOf(conn).Elements(connectionString, kivTypeItem, parentId);
  return BuildItems(item, table, nullptr, nullptr, conn);
}

bool ItemLoader::BuildItems(const std::shared_ptr<KivItem>& parent, const RecordsetPtr& items,
                            const RecordsetPtr& properties, const RecordsetPtr& permissions,
                            const std::shared_ptr<KivConnection>& connection) {
  auto conn = parent ? detail::ItemAccess::GetConnection(*parent) : connection;
  if (!conn || !IsRecordsetOpen(items)) return false;
  auto cache = CacheOf(conn);
  const Columns c(*items);
  Recordset& table = *items;

  std::vector<LevelEntry> level;
  Tolerant([&] {
    const auto rows = table.RecordCount();
    if (rows <= 0) return;
    level.reserve(static_cast<std::size_t>(rows));
    if (cache)
      detail::ItemAccess::Cache(*cache).Reserve(detail::ItemAccess::Cache(*cache).Size() +
                                                static_cast<std::size_t>(rows));
  });
  WalkRows(table, [&] {
    Row row(table, c);
    std::shared_ptr<KivItem> item;
    bool cached = false;
    Tolerant([&] {
      if (!cache) return;
      // A cached item is refilled rather than replaced, so the caller's references
      // and the cache keep one object per ID.
      item = detail::ItemAccess::Cache(*cache).Find(ZeroPrefixedWhole(row.id.Get()));
      cached = item != nullptr;
    });
    if (!item) item = KivItem::Create();
    // Loading opens the write guard, so a read-only item is filled like any other.
    detail::ItemLoadAccess::Loading(*item, true);
    if (!detail::ItemLoadAccess::HasConnection(*item, conn))
      detail::ItemLoadAccess::SetConnection(*item, conn);
    FillCommon(*item, row, true);
    Tolerant([&] {
      detail::ItemLoadAccess::SetAccessType(*item, ZeroPrefixedWhole(row.accessFlag.Get()));
    });
    if (parent)
      Tolerant(
          [&] { detail::ItemLoadAccess::SetPath(*item, parent->Path() + "\\" + parent->Name()); });
    Tolerant([&] { AttributeLoader::LoadItemPropertiesFromSet(properties, item); });
    Tolerant([&] { PermissionLoader::LoadItemPermissionsFromSet(permissions, item); });
    if (c.hasChildren >= 0) Tolerant([&] { MarkLeaf(*item, row.hasChildren.Get()); });
    detail::ItemLoadAccess::Loading(*item, false);
    level.push_back({std::move(item), cached});
  });
  // A row the service repeats would put one cached object twice into the
  // chain and link it to itself; the first row of an ID wins.
  DropRepeatedIds(level);

  if (level.empty()) return true;
  const auto& first = level.front().item;
  const auto& last = level.back().item;
  if (parent) {
    // The parent may be read-only; its first-child link goes past the guard too.
    detail::ItemLoadAccess::Loading(*parent, true);
    parent->FirstChild(first);
    detail::ItemLoadAccess::Loading(*parent, false);
  }
  // The ends of the chain are cleared too, so a reloaded level never keeps a
  // neighbour from an earlier load.
  for (std::size_t p = 0; p < level.size(); ++p) {
    KivItem& item = *level[p].item;
    detail::ItemLoadAccess::Loading(item, true);
    if (parent) {
      item.RootItem(parent->RootItem());
      detail::ItemLoadAccess::ParentID(item, parent->ID());
    }
    item.Parent(parent);
    item.FirstSibling(first);
    item.LastSibling(last);
    item.PreviousSibling(p > 0 ? level[p - 1].item : nullptr);
    item.NextSibling(p + 1 < level.size() ? level[p + 1].item : nullptr);
    detail::ItemLoadAccess::Loading(item, false);
    // Links are weak: an item that another object's ID keeps out of the cache is
    // held by the collection's linked list instead, or its neighbours would lose
    // it.
    if (!level[p].cached && cache && !detail::ItemLoadAccess::AddItem(*cache, level[p].item)) {
      detail::ItemLoadAccess::KeepLinked(*cache, level[p].item);
    }
  }
  return true;
}

std::shared_ptr<KivItem> ItemLoader::LoadElement(std::int32_t id,
                                                 const std::shared_ptr<KivConnection>& connection,
                                                 bool loadInfo,
                                                 const std::shared_ptr<KivItem>& existing) {
  const bool isNew = !existing;
  std::int32_t itemId = id;
  auto& service = ServiceOf(connection);
  std::string connectionString = connection->ConnectionString();
  auto table = service.Element(connectionString, kivTypeItem, itemId);

  std::shared_ptr<KivItem> item;
  Tolerant([&] {
    if (!IsRecordsetOpen(table)) return;
    if (!table->IsBOF()) table->MoveFirst();
    if (table->IsEOF() || table->IsBOF()) return;
    item = isNew ? KivItem::Create() : existing;
    Row row(*table, Columns(*table));
    detail::ItemLoadAccess::Loading(*item, true);
    detail::ItemLoadAccess::SetConnection(*item, connection);
    FillCommon(*item, row, false);
    if (isNew) detail::ItemLoadAccess::SetPath(*item, "?");
    Tolerant([&] { detail::ItemLoadAccess::ParentID(*item, Whole(row.parentId.Get())); });
    Tolerant([&] {
      detail::ItemLoadAccess::SetAccessType(*item, ZeroPrefixedWhole(row.accessFlag.Get()));
    });
    detail::ItemLoadAccess::Loading(*item, false);
  });
  table.reset();
  if (!item) return nullptr;
  if (isNew) {
    Tolerant([&] {
      if (auto cache = CacheOf(connection)) detail::ItemLoadAccess::AddItem(*cache, item);
    });
  }
  Tolerant([&] {
    if (connection->LoadElementInfoOnInstance() || loadInfo) LoadElementInfo(item, connection);
  });
  return item;
}

bool ItemLoader::LoadElementInfo(const std::shared_ptr<KivItem>& item,
                                 const std::shared_ptr<KivConnection>& connection) {
  std::shared_ptr<KivConnection> conn = connection;
  std::int32_t id = -1;
  if (item) {
    conn = detail::ItemAccess::GetConnection(*item);
    id = item->ID();
  }
  auto& service = ServiceOf(conn);
  std::string connectionString = conn->ConnectionString();
  ItemOutputs outputs{};
  if (!CBool(service.GetItem(connectionString, id, outputs))) return false;

  if (!BuildItems(item, outputs[ItemOutput::kChildItems], outputs[ItemOutput::kItemProperties],
                  outputs[ItemOutput::kItemPermissions], conn)) {
    return false;
  }
  if (!item) return false;
  // The level is in even when the attributes fail below, so a later walk of the
  // children does not ask for them again.
  detail::ItemLoadAccess::ChildrenLoaded(*item, true);
  bool built = false;
  Tolerant([&] {
    built = AttributeLoader::BuildItemAttributes(
        item, outputs[ItemOutput::kAttributes], outputs[ItemOutput::kAttributeParameters],
        outputs[ItemOutput::kAttributeProperties], outputs[ItemOutput::kAttributePermissions]);
  });
  if (built) detail::ItemLoadAccess::AttributesLoaded(*item, true);
  return built;
}

std::string ItemLoader::MakeIDFilter(std::int32_t id, std::string_view fieldName) {
  return std::string(fieldName) + "=" + std::to_string(id);
}

}  // namespace kiv::detail
