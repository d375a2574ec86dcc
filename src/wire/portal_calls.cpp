// Both directions between the typed service interface and calls by name with
// positional Variant arguments.
#include <algorithm>
#include <utility>

#include "core/raise.hpp"
#include "kiv/error.hpp"
#include "kiv/portal_service.hpp"
#include "wire/portal_dispatch.hpp"

namespace kiv {
namespace {

Variant ListToVariant(const TextList& list) {
  VariantArray array;
  array.reserve(list.size());
  for (const auto& text : list) array.emplace_back(text);
  return Variant(std::move(array));
}

TextList VariantToList(const Variant& value) {
  TextList list;
  if (const auto* array = value.Get<VariantArray>()) {
    list.reserve(array->size());
    for (const auto& element : *array) list.push_back(TextOf(element));
  } else if (!value.IsEmpty()) {
    RaisePlatformError(ErrorNumber::kTypeMismatch);
  }
  return list;
}

Variant TableToVariant(const RecordsetPtr& table) {
  return table ? Variant(ObjectPtr(table)) : Variant();
}

RecordsetPtr VariantToTable(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return nullptr;
  if (value.IsObject()) {
    if (!value.AsObject()) return nullptr;
    if (auto table = value.As<Recordset>()) return table;
  }
  RaisePlatformError(ErrorNumber::kTypeMismatch);
}

// Writes back a by-reference text; a value that is not text leaves it alone.
void ReadBack(const Variant& value, std::string& out) {
  if (const auto* text = value.Get<std::string>()) out = *text;
}
void ReadBack(const Variant& value, std::int32_t& out) {
  if (value.IsNumber() || value.IsString()) out = CLng(value);
}
void ReadBack(const Variant& value, bool& out) {
  if (value.IsNumber() || value.IsString()) out = CBool(value);
}
void ReadBack(const Variant& value, TextList& out) {
  if (value.IsArray()) out = VariantToList(value);
}
void ReadBack(const Variant& value, RecordsetPtr& out) {
  if (value.IsObject() || value.IsEmpty()) out = VariantToTable(value);
}

}  // namespace

Variant InvokingPortalService::TestConnection(std::string& cs) {
  std::vector<Variant> args{cs};
  auto result = Invoke("TestConnection", args);
  ReadBack(args[0], cs);
  return result;
}

Variant InvokingPortalService::RegisteredServers() {
  std::vector<Variant> args;
  return Invoke("RegisteredServers", args);
}

RecordsetPtr InvokingPortalService::Elements(std::string& cs, std::int32_t elementType,
                                             std::int32_t& id) {
  std::vector<Variant> args{cs, elementType, id};
  auto result = Invoke("Elements", args);
  ReadBack(args[0], cs);
  ReadBack(args[2], id);
  return VariantToTable(result);
}

RecordsetPtr InvokingPortalService::Element(std::string& cs, std::int32_t elementType,
                                            std::int32_t& id) {
  std::vector<Variant> args{cs, elementType, id};
  auto result = Invoke("Element", args);
  ReadBack(args[0], cs);
  ReadBack(args[2], id);
  return VariantToTable(result);
}

Variant InvokingPortalService::GetItem(std::string& cs, std::int32_t& itemId,
                                       ItemOutputs& outputs) {
  std::vector<Variant> args{cs, itemId};
  for (const auto& table : outputs) args.push_back(TableToVariant(table));
  auto result = Invoke("GetItem", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], itemId);
  for (std::size_t i = 0; i < outputs.size(); ++i) ReadBack(args[2 + i], outputs[i]);
  return result;
}

Variant InvokingPortalService::SaveItem(std::string& cs, std::int32_t& itemId,
                                        std::int32_t parentId, std::int16_t type,
                                        std::int32_t& icon, std::string& name,
                                        std::string& description, TextList& itemPermissions,
                                        TextList& attributes, TextList& parameters,
                                        TextList& attributePermissions, Variant& attributeIds) {
  std::vector<Variant> args{cs,
                            itemId,
                            parentId,
                            type,
                            icon,
                            name,
                            description,
                            ListToVariant(itemPermissions),
                            ListToVariant(attributes),
                            ListToVariant(parameters),
                            ListToVariant(attributePermissions),
                            attributeIds};
  auto result = Invoke("SaveItem", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], itemId);
  ReadBack(args[4], icon);
  ReadBack(args[5], name);
  ReadBack(args[6], description);
  ReadBack(args[7], itemPermissions);
  ReadBack(args[8], attributes);
  ReadBack(args[9], parameters);
  ReadBack(args[10], attributePermissions);
  attributeIds = args[11];
  return result;
}

Variant InvokingPortalService::UpdateItem(std::string& cs, std::int32_t& itemId, std::string& name,
                                          std::string& description) {
  std::vector<Variant> args{cs, itemId, name, description};
  auto result = Invoke("UpdateItem", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], itemId);
  ReadBack(args[2], name);
  ReadBack(args[3], description);
  return result;
}

Variant InvokingPortalService::DeleteItem(std::string& cs, std::int32_t& itemId) {
  std::vector<Variant> args{cs, itemId};
  auto result = Invoke("DeleteItem", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], itemId);
  return result;
}

Variant InvokingPortalService::SaveAttribute(TextList& parameters, TextList& permissions,
                                             std::string& cs, std::int32_t& attributeId,
                                             std::int32_t& parentItemId,
                                             std::int32_t& baseAttributeId, std::int32_t& icon,
                                             std::string& name, std::string& description) {
  std::vector<Variant> args{ListToVariant(parameters),
                            ListToVariant(permissions),
                            cs,
                            attributeId,
                            parentItemId,
                            baseAttributeId,
                            icon,
                            name,
                            description};
  auto result = Invoke("SaveAttribute", args);
  ReadBack(args[0], parameters);
  ReadBack(args[1], permissions);
  ReadBack(args[2], cs);
  ReadBack(args[3], attributeId);
  ReadBack(args[4], parentItemId);
  ReadBack(args[5], baseAttributeId);
  ReadBack(args[6], icon);
  ReadBack(args[7], name);
  ReadBack(args[8], description);
  return result;
}

Variant InvokingPortalService::DeleteAttribute(std::string& cs, std::int32_t& attributeId) {
  std::vector<Variant> args{cs, attributeId};
  auto result = Invoke("DeleteAttribute", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], attributeId);
  return result;
}

Variant InvokingPortalService::SavePermission(std::string& cs, std::int32_t& elementId,
                                              TextList& permissions) {
  std::vector<Variant> args{cs, elementId, ListToVariant(permissions)};
  auto result = Invoke("SavePermission", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], elementId);
  ReadBack(args[2], permissions);
  return result;
}

Variant InvokingPortalService::DeletePermission(std::string& cs, std::int32_t& elementId,
                                                std::int32_t elementType, std::int32_t loginId) {
  std::vector<Variant> args{cs, elementId, elementType, loginId};
  auto result = Invoke("DeletePermission", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], elementId);
  return result;
}

RecordsetPtr InvokingPortalService::Icons(std::string& cs) {
  std::vector<Variant> args{cs};
  auto result = Invoke("Icons", args);
  ReadBack(args[0], cs);
  return VariantToTable(result);
}

Variant InvokingPortalService::DataRequest(std::string& cs, bool combine,
                                           RecordsetPtr& requestTable) {
  std::vector<Variant> args{cs, combine, TableToVariant(requestTable)};
  auto result = Invoke("DataRequest", args);
  ReadBack(args[0], cs);
  ReadBack(args[2], requestTable);
  return result;
}

Variant InvokingPortalService::CommitData(std::string& cs, bool& flag, RecordsetPtr& writeTable) {
  std::vector<Variant> args{cs, flag, TableToVariant(writeTable)};
  auto result = Invoke("CommitData", args);
  ReadBack(args[0], cs);
  ReadBack(args[1], flag);
  ReadBack(args[2], writeTable);
  return result;
}

const std::vector<std::string_view>& PortalOperationNames() {
  static const std::vector<std::string_view> names{
      "TestConnection", "RegisteredServers", "Elements",   "Element",       "GetItem",
      "SaveItem",       "UpdateItem",        "DeleteItem", "SaveAttribute", "DeleteAttribute",
      "SavePermission", "DeletePermission",  "Icons",      "DataRequest",   "CommitData"};
  return names;
}

namespace {

[[noreturn]] void RaiseCallError(std::int32_t number) {
  throw wire::CallError(number, std::string(detail::kProgIdPortal), PlatformErrorText(number));
}

void ExpectArgs(const std::vector<Variant>& args, std::size_t count) {
  if (args.size() != count) RaiseCallError(wire::kWrongArgumentCount);
}

// Converts one argument; a failing conversion is the caller's fault.
template <class Convert>
auto Argument(const std::vector<Variant>& args, std::size_t i, Convert convert) {
  try {
    return convert(args.at(i));
  } catch (const Error& e) {
    throw wire::CallError(e.Number(), std::string(detail::kProgIdPortal), e.Description());
  }
}

}  // namespace

Variant DispatchPortalCall(PortalService& service, std::string_view method,
                           std::vector<Variant>& args) {
  auto text = [&](std::size_t i) { return Argument(args, i, TextOf); };
  auto i32 = [&](std::size_t i) { return Argument(args, i, CLng); };
  auto i16 = [&](std::size_t i) { return Argument(args, i, CInt); };
  auto flag = [&](std::size_t i) { return Argument(args, i, CBool); };
  auto list = [&](std::size_t i) { return Argument(args, i, VariantToList); };
  auto tableArg = [&](std::size_t i) { return Argument(args, i, VariantToTable); };

  if (method == "TestConnection") {
    ExpectArgs(args, 1);
    auto cs = text(0);
    auto result = service.TestConnection(cs);
    args[0] = cs;
    return result;
  }
  if (method == "RegisteredServers") {
    ExpectArgs(args, 0);
    return service.RegisteredServers();
  }
  if (method == "Elements" || method == "Element") {
    ExpectArgs(args, 3);
    auto cs = text(0);
    auto type = i32(1);
    auto id = i32(2);
    auto table =
        method == "Elements" ? service.Elements(cs, type, id) : service.Element(cs, type, id);
    args[0] = cs;
    args[2] = id;
    return TableToVariant(table);
  }
  if (method == "GetItem") {
    ExpectArgs(args, 9);
    auto cs = text(0);
    auto id = i32(1);
    ItemOutputs outputs;
    auto result = service.GetItem(cs, id, outputs);
    args[0] = cs;
    args[1] = id;
    for (std::size_t i = 0; i < outputs.size(); ++i) args[2 + i] = TableToVariant(outputs[i]);
    return result;
  }
  if (method == "SaveItem") {
    ExpectArgs(args, 12);
    auto cs = text(0);
    auto id = i32(1);
    auto parent = i32(2);
    auto type = i16(3);
    auto icon = i32(4);
    auto name = text(5);
    auto description = text(6);
    auto itemPermissions = list(7);
    auto attributes = list(8);
    auto parameters = list(9);
    auto attributePermissions = list(10);
    auto attributeIds = args[11];
    auto result = service.SaveItem(cs, id, parent, type, icon, name, description, itemPermissions,
                                   attributes, parameters, attributePermissions, attributeIds);
    args[0] = cs;
    args[1] = id;
    args[4] = icon;
    args[5] = name;
    args[6] = description;
    args[7] = ListToVariant(itemPermissions);
    args[8] = ListToVariant(attributes);
    args[9] = ListToVariant(parameters);
    args[10] = ListToVariant(attributePermissions);
    args[11] = attributeIds;
    return result;
  }
  if (method == "UpdateItem") {
    ExpectArgs(args, 4);
    auto cs = text(0);
    auto id = i32(1);
    auto name = text(2);
    auto description = text(3);
    auto result = service.UpdateItem(cs, id, name, description);
    args[0] = cs;
    args[1] = id;
    args[2] = name;
    args[3] = description;
    return result;
  }
  if (method == "DeleteItem" || method == "DeleteAttribute") {
    ExpectArgs(args, 2);
    auto cs = text(0);
    auto id = i32(1);
    auto result =
        method == "DeleteItem" ? service.DeleteItem(cs, id) : service.DeleteAttribute(cs, id);
    args[0] = cs;
    args[1] = id;
    return result;
  }
  if (method == "SaveAttribute") {
    ExpectArgs(args, 9);
    auto parameters = list(0);
    auto permissions = list(1);
    auto cs = text(2);
    auto id = i32(3);
    auto parent = i32(4);
    auto base = i32(5);
    auto icon = i32(6);
    auto name = text(7);
    auto description = text(8);
    auto result = service.SaveAttribute(parameters, permissions, cs, id, parent, base, icon, name,
                                        description);
    args[0] = ListToVariant(parameters);
    args[1] = ListToVariant(permissions);
    args[2] = cs;
    args[3] = id;
    args[4] = parent;
    args[5] = base;
    args[6] = icon;
    args[7] = name;
    args[8] = description;
    return result;
  }
  if (method == "SavePermission") {
    ExpectArgs(args, 3);
    auto cs = text(0);
    auto id = i32(1);
    auto permissions = list(2);
    auto result = service.SavePermission(cs, id, permissions);
    args[0] = cs;
    args[1] = id;
    args[2] = ListToVariant(permissions);
    return result;
  }
  if (method == "DeletePermission") {
    ExpectArgs(args, 4);
    auto cs = text(0);
    auto id = i32(1);
    auto result = service.DeletePermission(cs, id, i32(2), i32(3));
    args[0] = cs;
    args[1] = id;
    return result;
  }
  if (method == "Icons") {
    ExpectArgs(args, 1);
    auto cs = text(0);
    auto table = service.Icons(cs);
    args[0] = cs;
    return TableToVariant(table);
  }
  if (method == "DataRequest") {
    ExpectArgs(args, 3);
    auto cs = text(0);
    auto combine = flag(1);
    auto table = tableArg(2);
    auto result = service.DataRequest(cs, combine, table);
    args[0] = cs;
    args[2] = TableToVariant(table);
    return result;
  }
  if (method == "CommitData") {
    ExpectArgs(args, 3);
    auto cs = text(0);
    auto flagValue = flag(1);
    auto writeTable = tableArg(2);
    auto result = service.CommitData(cs, flagValue, writeTable);
    args[0] = cs;
    args[1] = flagValue;
    args[2] = TableToVariant(writeTable);
    return result;
  }
  RaiseCallError(wire::kUnknownOperation);
}

}  // namespace kiv
