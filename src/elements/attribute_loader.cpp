#include "elements/attribute_loader.hpp"

#include "core/raise.hpp"
#include "elements/attribute_rows.hpp"
#include "elements/item_loader.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"

namespace kiv::detail {
namespace {

constexpr std::string_view kApplicationTitle = "KivClient";

// Applies the owner filter and walks the rows; a filter that cannot be set
// reads nothing, so rows of other owners are never taken.
template <class HandleRow>
void WalkOwnedRows(const RecordsetPtr& table, std::string_view column, std::int32_t ownerId,
                   HandleRow&& handleRow) {
  // A missing or closed part table simply means no rows; the attribute keeps the empty collection
  // it was given.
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
  if (!connection.ServerObject()) {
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
    table =
        connection.RequireServerObject().Elements(connection.connectionString_, elementType, id);
    return true;
  } catch (...) {
    return false;
  }
}

bool AttributeLoader::LoadAttributeParameters(const std::shared_ptr<KivAttribute>& attribute) {
  const auto connection = attribute->GetConnection();
  if (!connection) return false;
  const auto table = ReadElements(*connection, kivTypeParameter, attribute->ID());
  if (!IsRecordsetOpen(table)) return false;
  auto parameters = KivParameters::Create();
  WalkRows(*table, [&] {
    const auto parameter = parameters->AddLoaded(TextOrEmpty(table->Value("Name")), 0, 0, "");
    if (!parameter) return;
    Tolerant([&] { parameter->SetDataType(ZeroPrefixed(table->Value("DataTypeID"))); });
    Tolerant([&] { parameter->Value(Variant(TextOrEmpty(table->Value("Value")))); });
    Tolerant([&] { parameter->Index(ZeroPrefixed(table->Value("Index"))); });
  });
  parameters->SetAllEdited(false);
  attribute->SetParameters(std::move(parameters));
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
    connection = item->GetConnection();
    id = item->ID();
  } else if (mode == kAttributeProperties &&
             (attribute = std::dynamic_pointer_cast<KivAttribute>(element))) {
    elementType = kivTypeAttributeProperty;
    connection = attribute->GetConnection();
    id = attribute->ID();
  } else {
    return false;
  }
  if (!connection) return false;
  const auto table = ReadElements(*connection, elementType, id);
  if (!IsRecordsetOpen(table)) return false;
  auto properties = KivProperties::New();
  WalkRows(*table, [&] {
    properties->AddLoaded(TextOrEmpty(table->Value("Name")), table->Value("Value"));
  });
  if (item) {
    item->SetProperties(std::move(properties));
  } else {
    attribute->SetProperties(std::move(properties));
  }
  return true;
}

std::shared_ptr<KivAttribute> AttributeLoader::AddAttributeFromRow(
    const std::shared_ptr<KivItem>& item, const std::shared_ptr<KivConnection>& connection,
    Recordset& row, bool withSource) {
  std::shared_ptr<KivAttribute> attribute;
  Tolerant([&] { attribute = item->attributes_->AddWithID(CLng(row.Value("ID"))); });
  if (!attribute) return nullptr;
  auto& a = *attribute;
  Tolerant([&] { a.Name(TextOrEmpty(row.Value("Name"))); });
  Tolerant([&] { a.SetDataType(CLng(row.Value("DataTypeID"))); });
  Tolerant([&] { a.SetDataFormat(CLng(row.Value("DataFormatID"))); });
  Tolerant([&] { a.BaseAttributeID(CLng(row.Value("AttributeID"))); });
  Tolerant([&] { a.Description(TextOrEmpty(row.Value("Description"))); });
  Tolerant([&] { a.SetIcon(CLng(row.Value("IconID"))); });
  if (withSource) Tolerant([&] { a.SetSource(TextOrEmpty(row.Value("Source"))); });
  Tolerant([&] { a.SetAccessType(ZeroPrefixed(row.Value("AccessFlag"))); });
  a.SetParentItem(item);
  Tolerant([&] { a.SetPath(item->Path() + "\\" + item->Name()); });
  a.SetConnection(connection);
  return attribute;
}

bool AttributeLoader::BuildItemAttributes(const std::shared_ptr<KivItem>& item,
                                          const RecordsetPtr& attributes,
                                          const RecordsetPtr& parameters,
                                          const RecordsetPtr& properties,
                                          const RecordsetPtr& permissions) {
  if (!item) return false;
  const auto connection = item->GetConnection();
  if (!connection || !IsRecordsetOpen(attributes)) return false;
  item->Loading(true);
  WalkRows(*attributes, [&] {
    const auto attribute = AddAttributeFromRow(item, connection, *attributes, true);
    if (!attribute) return;
    const auto id = attribute->ID();

    auto ownParameters = KivParameters::Create();
    attribute->SetParameters(ownParameters);
    WalkOwnedRows(parameters, "ItemAttributeID", id, [&] {
      ownParameters->AddLoaded(
          CStr(parameters->Value("Name")), CLng(parameters->Value("DataTypeID")),
          CLng(parameters->Value("Index")), TextOrEmpty(parameters->Value("Value")));
    });

    auto ownProperties = KivProperties::New();
    attribute->SetProperties(ownProperties);
    WalkOwnedRows(properties, "AttributeID", id, [&] {
      ownProperties->AddLoaded(CStr(properties->Value("Name")),
                               Variant(TextOrEmpty(properties->Value("Value"))));
    });

    auto ownPermissions = KivPermissions::New();
    attribute->SetPermissions(ownPermissions);
    ownPermissions->SetConnection(connection);
    WalkOwnedRows(permissions, "ElementID", id, [&] {
      ownPermissions->AddLoaded(CLng(permissions->Value("ID")),
                                CLng(Variant(CStr(permissions->Value("Flags")))));
    });

    attribute->ClearChangeFlags(false);
  });
  item->Loading(false);
  return true;
}

void AttributeLoader::LoadItemPropertiesFromSet(const RecordsetPtr& properties,
                                                const std::shared_ptr<KivItem>& item) {
  if (!IsRecordsetOpen(properties)) return;
  properties->Filter(ItemLoader::MakeIDFilter(item->ID(), "ItemID"));
  auto& own = *item->properties_;
  WalkRows(*properties, [&] {
    own.AddLoaded(TextOrEmpty(properties->Value("Name")),
                  Variant(TextOrEmpty(properties->Value("Value"))));
  });
  item->PropertiesLoaded(true);
}

void PermissionLoader::LoadItemPermissionsFromSet(const RecordsetPtr& permissions,
                                                  const std::shared_ptr<KivItem>& item) {
  if (!IsRecordsetOpen(permissions)) return;
  permissions->Filter(ItemLoader::MakeIDFilter(item->ID(), "ElementID"));
  auto& own = *item->permissions_;
  WalkRows(*permissions, [&] {
    own.AddLoaded(ZeroPrefixed(permissions->Value("ID")),
                  ZeroPrefixed(permissions->Value("Flags")));
  });
  item->PermissionsLoaded(true);
}

}  // namespace kiv::detail
