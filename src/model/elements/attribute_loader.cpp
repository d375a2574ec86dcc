#include "model/elements/attribute_loader.hpp"

#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_access.hpp"
#include "model/elements/attribute_load_access.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/elements/item_access.hpp"
#include "model/elements/item_loader.hpp"
#include "model/elements/item_parts_access.hpp"
#include "model/elements/parameter_access.hpp"
#include "model/security/permission_access.hpp"

namespace kiv::detail {
namespace {

constexpr std::string_view kApplicationTitle = "KivClient";

// Applies the owner filter and walks the rows; a filter that cannot be set
// reads nothing, so rows of other owners are never taken.
template <class HandleRow>
void WalkOwnedRows(const RecordsetPtr& table, std::string_view column, std::int32_t ownerId,
                   HandleRow&& handleRow) {
  if (!IsRecordsetOpen(table)) return;
  try {
    table->Filter(ItemLoader::MakeIDFilter(ownerId, column));
  } catch (...) {
    return;
  }
  WalkRows(*table, handleRow);
}

}  // namespace

RecordsetPtr AttributeLoader::ReadElements(KivConnection& connection, std::int32_t elementType,
                                           std::int32_t id) {
  // A connection without its service object is an error the caller sees; a
  // failing exchange only leaves the part unloaded, so a later read asks again.
  if (!detail::ConnectionAccess::ServerObject(connection)) {
    Raise({kivErrNotConnected, std::string(kApplicationTitle),
           "A connection with the server cannot been established"});
  }
  RecordsetPtr table;
  TryElements(connection, elementType, id, table);
  return table;
}

bool AttributeLoader::TryElements(KivConnection& connection, std::int32_t elementType,
                                  std::int32_t id, RecordsetPtr& table) {
  try {
    // The stored connection string goes by reference: a text the service leaves
    // there becomes the connection's.
    table = detail::ConnectionAccess::RequireServerObject(connection)
                .Elements(detail::ConnectionAccess::ConnectionString(connection), elementType, id);
    return true;
  } catch (...) {
    return false;
  }
}

bool AttributeLoader::LoadAttributeParameters(const std::shared_ptr<KivAttribute>& attribute) {
  const auto connection = detail::AttributeLoadAccess::GetConnection(*attribute);
  if (!connection) return false;
  const auto table = ReadElements(*connection, kivTypeParameter, attribute->ID());
  if (!IsRecordsetOpen(table)) return false;
  auto parameters = KivParameters::Create();
  WalkRows(*table, [&] {
    const auto parameter = detail::ParameterAccess::AddLoaded(
        *parameters, TextOrEmpty(table->Value("Name")), 0, 0, "");
    if (!parameter) return;
    Tolerant([&] {
      detail::ParameterAccess::SetDataType(*parameter, ZeroPrefixed(table->Value("DataTypeID")));
    });
    Tolerant([&] { parameter->Value(Variant(TextOrEmpty(table->Value("Value")))); });
    Tolerant([&] { parameter->Index(ZeroPrefixed(table->Value("Index"))); });
  });
  // The Value setter above marked each parameter edited; a loaded set holds
  // what the server has, so the marks go.
  detail::ParameterAccess::SetAllEdited(*parameters, false);
  detail::AttributeLoadAccess::SetParameters(*attribute, std::move(parameters));
  return true;
}

bool AttributeLoader::LoadElementProperties(std::int32_t mode,
                                            const std::shared_ptr<Object>& element) {
  std::shared_ptr<KivItem> item;
  std::shared_ptr<KivAttribute> attribute;
  std::shared_ptr<KivConnection> connection;
  std::int32_t elementType = 0;
  std::int32_t id = 0;
  if (mode == kItemProperties && (item = std::dynamic_pointer_cast<KivItem>(element))) {
    elementType = kivTypeItemProperty;
    connection = detail::ItemAccess::GetConnection(*item);
    id = item->ID();
  } else if (mode == kAttributeProperties &&
             (attribute = std::dynamic_pointer_cast<KivAttribute>(element))) {
    elementType = kivTypeAttributeProperty;
    connection = detail::AttributeLoadAccess::GetConnection(*attribute);
    id = attribute->ID();
  } else {
    return false;
  }
  if (!connection) return false;
  const auto table = ReadElements(*connection, elementType, id);
  // The element keeps its earlier set until an exchange has answered.
  if (!IsRecordsetOpen(table)) return false;
  auto properties = detail::ParameterAccess::NewProperties();
  WalkRows(*table, [&] {
    detail::ParameterAccess::AddLoaded(*properties, TextOrEmpty(table->Value("Name")),
                                       table->Value("Value"));
  });
  if (item) {
    detail::ItemPartsAccess::SetProperties(*item, std::move(properties));
  } else {
    detail::AttributeLoadAccess::SetProperties(*attribute, std::move(properties));
  }
  return true;
}

std::shared_ptr<KivAttribute> AttributeLoader::AddAttributeFromRow(
    const std::shared_ptr<KivItem>& item, const std::shared_ptr<KivConnection>& connection,
    Recordset& row, bool withSource) {
  std::shared_ptr<KivAttribute> attribute;
  Tolerant([&] {
    attribute = detail::AttributeLoadAccess::AddWithID(
        *detail::ItemPartsAccess::RawAttributes(*item), CLng(row.Value("ID")));
  });
  if (!attribute) return nullptr;
  auto& a = *attribute;
  Tolerant([&] { a.Name(TextOrEmpty(row.Value("Name"))); });
  Tolerant([&] { detail::AttributeLoadAccess::SetDataType(a, CLng(row.Value("DataTypeID"))); });
  Tolerant([&] { detail::AttributeLoadAccess::SetDataFormat(a, CLng(row.Value("DataFormatID"))); });
  Tolerant([&] { a.BaseAttributeID(CLng(row.Value("AttributeID"))); });
  Tolerant([&] { a.Description(TextOrEmpty(row.Value("Description"))); });
  Tolerant([&] { detail::AttributeLoadAccess::SetIcon(a, CLng(row.Value("IconID"))); });
  if (withSource)
    Tolerant([&] { detail::AttributeLoadAccess::SetSource(a, TextOrEmpty(row.Value("Source"))); });
  Tolerant([&] {
    detail::AttributeLoadAccess::SetAccessType(a, ZeroPrefixed(row.Value("AccessFlag")));
  });
  detail::AttributeLoadAccess::SetParentItem(a, item);
  Tolerant([&] { detail::AttributeLoadAccess::SetPath(a, item->Path() + "\\" + item->Name()); });
  detail::AttributeLoadAccess::SetConnection(a, connection);
  return attribute;
}

bool AttributeLoader::BuildItemAttributes(const std::shared_ptr<KivItem>& item,
                                          const RecordsetPtr& attributes,
                                          const RecordsetPtr& parameters,
                                          const RecordsetPtr& properties,
                                          const RecordsetPtr& permissions) {
  if (!item) return false;
  const auto connection = detail::ItemAccess::GetConnection(*item);
  if (!connection || !IsRecordsetOpen(attributes)) return false;
  // The item stays Loading for the whole fill: what the fill reads of it
  // starts no load of its own, and its write guard is open.
  detail::ItemPartsAccess::Loading(*item, true);
  WalkRows(*attributes, [&] {
    const auto attribute = AddAttributeFromRow(item, connection, *attributes, true);
    if (!attribute) return;
    const auto id = attribute->ID();

    auto ownParameters = KivParameters::Create();
    detail::AttributeLoadAccess::SetParameters(*attribute, ownParameters);
    WalkOwnedRows(parameters, "ItemAttributeID", id, [&] {
      detail::ParameterAccess::AddLoaded(
          *ownParameters, CStr(parameters->Value("Name")), CLng(parameters->Value("DataTypeID")),
          CLng(parameters->Value("Index")), TextOrEmpty(parameters->Value("Value")));
    });

    auto ownProperties = detail::ParameterAccess::NewProperties();
    detail::AttributeLoadAccess::SetProperties(*attribute, ownProperties);
    WalkOwnedRows(properties, "AttributeID", id, [&] {
      detail::ParameterAccess::AddLoaded(*ownProperties, CStr(properties->Value("Name")),
                                         Variant(TextOrEmpty(properties->Value("Value"))));
    });

    auto ownPermissions = detail::PermissionAccess::NewPermissions();
    detail::AttributeLoadAccess::SetPermissions(*attribute, ownPermissions);
    detail::PermissionAccess::SetConnection(*ownPermissions, connection);
    WalkOwnedRows(permissions, "ElementID", id, [&] {
      detail::PermissionAccess::AddLoaded(*ownPermissions, CLng(permissions->Value("ID")),
                                          CLng(Variant(CStr(permissions->Value("Flags")))));
    });

    // What the rows set is the server's state, not an edit to save.
    detail::AttributeAccess::ClearChangeFlags(*attribute, false);
  });
  detail::ItemPartsAccess::Loading(*item, false);
  return true;
}

void AttributeLoader::LoadItemPropertiesFromSet(const RecordsetPtr& properties,
                                                const std::shared_ptr<KivItem>& item) {
  if (!IsRecordsetOpen(properties)) return;
  properties->Filter(ItemLoader::MakeIDFilter(item->ID(), "ItemID"));
  auto& own = *detail::ItemPartsAccess::RawProperties(*item);
  WalkRows(*properties, [&] {
    detail::ParameterAccess::AddLoaded(own, TextOrEmpty(properties->Value("Name")),
                                       Variant(TextOrEmpty(properties->Value("Value"))));
  });
  detail::ItemPartsAccess::PropertiesLoaded(*item, true);
}

void PermissionLoader::LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                                  const std::shared_ptr<KivItem>& item) {
  if (!IsRecordsetOpen(permissions)) return;
  permissions->Filter(ItemLoader::MakeIDFilter(item->ID(), "ElementID"));
  auto& own = *detail::ItemPartsAccess::RawPermissions(*item);
  WalkRows(*permissions, [&] {
    detail::PermissionAccess::AddLoaded(own, ZeroPrefixed(permissions->Value("ID")),
                                        ZeroPrefixed(permissions->Value("Flags")));
  });
  detail::ItemPartsAccess::PermissionsLoaded(*item, true);
}

}  // namespace kiv::detail
