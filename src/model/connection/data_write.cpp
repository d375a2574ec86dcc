// Writing one value of a single-value attribute through CommitData.
#include "core/raise.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/recordset.hpp"
#include "wire/data_tables.hpp"

namespace kiv {

namespace {

// The one-row write table: "AttributeID" (32-bit, 4) and "Value" (text, 50).
RecordsetPtr MakeWriteTable(std::int32_t attributeId, const Variant& value) {
  auto table = Recordset::Create();
  table->AppendField(std::string(wire::write_table::kAttributeId), adInteger, 4, adFldUnspecified);
  table->AppendField(std::string(wire::write_table::kValue), adVarChar, 50, adFldUnspecified);
  table->Open();
  table->AddNew();
  table->SetValue(0, Variant(attributeId));
  table->SetValue(1, value);
  table->Update();
  return table;
}

}  // namespace

bool KivConnection::DataWrite(const std::shared_ptr<KivAttribute>& Attrib, const Variant& Data) {
  const Variant data = Data;
  try {
    RaiseDataRequestBegin();
    if (!Attrib) RaisePlatformError(ErrorNumber::kObjectNotSet);
    const std::int32_t access = Attrib->AccessType();
    const std::int32_t format = Attrib->DataFormat();
    if (IsFlagSet(access, kivAccessDataWrite) && format == kivFormatSingleValue) {
      auto table = MakeWriteTable(Attrib->ID(), data);
      bool flag = false;
      const std::string message =
          CStr(RequireServerObject().CommitData(connectionString_, flag, table));
      if (message.empty()) {
        RaiseDataRequestComplete(0, std::string(), std::string());
        return true;
      }
      detail::Raise({kivErrDataWriteFailed, std::string(), message});
    }
    detail::Raise({kivErrDataWriteFailed, std::string(), "Attribute cannot be written"});
  } catch (...) {
    ReportExchangeFailure(detail::CaptureInnerError(), kivErrDataWriteFailed, "Data write failed");
    return false;
  }
}

}  // namespace kiv
