// The empty, open result tables of the service, with their column names,
// types and sizes. Filling code appends rows in column order and calls
// Rewind before handing a table out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/recordset.hpp"

namespace kiv::portal {

// Text limits that saves enforce, so that every stored text fits its column.
inline constexpr std::size_t kNameSize = 255;
inline constexpr std::size_t kDescriptionSize = 1024;
inline constexpr std::size_t kValueSize = 1024;

struct ColumnSpec {
  std::string name;
  std::int32_t type;
  std::int32_t size;
};

RecordsetPtr MakeResultTable(const std::vector<ColumnSpec>& columns);
// Cursor on the first row (when there is one).
void Rewind(const RecordsetPtr& table);

// "ID", "ParentID", "Name", "Description", "TypeID", "IconID", "AccessFlag",
// "HasChildren" (whether any item lies below; clients skip the exchange for
// the level below an item without).
RecordsetPtr ItemTable();
// "ID", "ItemID", "Name", "Description", "DataTypeID", "DataFormatID",
// "AttributeID" (the base attribute, 0 when none), "IconID", "Source",
// "AccessFlag".
RecordsetPtr AttributeTable();
// "ItemAttributeID", "Name", "DataTypeID", "Value", "Index".
RecordsetPtr ParameterTable();
// "ItemID" or "AttributeID" (the owner), "Name", "Value".
RecordsetPtr PropertyTable(const std::string& ownerColumn);
// "PermissionID", "ElementID", "ID" (the login), "LoginTypeID" (5 group,
// 6 user), "Flags".
RecordsetPtr PermissionTable();
// "ID", "Name", "Description".
RecordsetPtr LoginTable();
// "ID", "Name", "Normal", "Selected", "Large" (icon-file bytes).
RecordsetPtr IconTable();

}  // namespace kiv::portal
