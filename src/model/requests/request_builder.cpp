#include "model/requests/request_builder.hpp"

#include <string>

#include "kiv/attributes.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "time/time_expressions.hpp"
#include "wire/data_tables.hpp"
#include "wire/request_parameters.hpp"

namespace kiv::detail {

namespace {

// One cell; a value that does not fit leaves it Null.
void SetCell(Recordset& table, std::int32_t column, const Variant& value) {
  try {
    table.SetValue(column, value);
  } catch (...) {
  }
}

// The parameter's value as the service receives it. The daylight flag of the
// build is set by ENDDATETIME parameters only and applies to every date
// converted after them. It exists for the hour the clocks go back, which
// happens twice in local time: a marker ("DST", "D") on the end's text says
// the first, daylight-saving pass is meant; without one the second is.
std::string ResolvedText(const KivParameter& parameter, bool& daylight) {
  Variant value;
  if (UCase(parameter.Name()) == wire::kEndDateTime) {
    std::string text;
    bool hasText = true;
    try {
      text = TextOf(parameter.Value());
    } catch (...) {
      hasText = false;
    }
    // A value without a text form is sent as not given.
    value =
        hasText ? EvaluateParameterValue(Variant(SplitDaylightMarker(text, daylight))) : Variant();
  } else {
    value = EvaluateParameterValue(parameter.Value());
  }
  if (IsDate(value) && !IsNumeric(value)) {
    return FormatDateTimeText(Variant(LocalToUtc(CDate(value), daylight)));
  }
  return TextOf(value);
}

void AppendRow(Recordset& table, const Variant& id, const Variant& alias, const Variant& name,
               const Variant& value) {
  table.AddNew();
  SetCell(table, kColumnAttribId, id);
  SetCell(table, kColumnAlias, alias);
  SetCell(table, kColumnParamName, name);
  SetCell(table, kColumnParamValue, value);
  // -1 until the service writes back which of its answer's tables is this
  // request's.
  SetCell(table, kColumnArrayIndex, Variant(std::int32_t{-1}));
  table.Update();
}

void AppendRequestRows(Recordset& table, KivDataRequest& request, bool& daylight) {
  Variant id = Variant::Null();
  Variant alias = Variant::Null();
  try {
    id = Variant(request.AttributeID());
    alias = Variant(request.Attrib()->PreferredName());
  } catch (...) {
  }
  const auto& parameters = request.Parameters();
  if (parameters && parameters->Count() >= 1) {
    for (const auto& parameter : *parameters) {
      Variant value = Variant::Null();
      try {
        value = Variant(ResolvedText(*parameter, daylight));
      } catch (...) {
      }
      try {
        AppendRow(table, id, alias, Variant(parameter->Name()), value);
      } catch (...) {
      }
    }
  } else {
    try {
      AppendRow(table, id, alias, Variant(""), Variant(""));
    } catch (...) {
    }
  }
  // A request's table from an earlier exchange must not outlive this one.
  request.Data(nullptr);
}

}  // namespace

RecordsetPtr CreateRequestTable() {
  auto table = Recordset::Create();
  const struct {
    std::string_view name;
    std::int32_t type;
    std::int32_t size;
  } columns[] = {{wire::request_table::kAttribId, adInteger, 8},
                 {wire::request_table::kAlias, adVarChar, 256},
                 {wire::request_table::kParamName, adVarChar, 50},
                 {wire::request_table::kParamValue, adVarChar, 255},
                 {wire::request_table::kArrayIndex, adInteger, 4}};
  for (const auto& column : columns) {
    try {
      table->AppendField(std::string(column.name), column.type, column.size, adFldIsNullable);
    } catch (...) {
    }
  }
  try {
    table->Open();
  } catch (...) {
  }
  return table;
}

bool BuildRequestTable(KivDataRequests& requests, RecordsetPtr& table) {
  table = CreateRequestTable();
  if (!table) return false;
  // A table the columns could not be made for is refused here, before any
  // request is touched.
  if (table->State() != adStateOpen) return false;
  requests.Data(nullptr);
  bool daylight = false;
  for (const auto& request : requests) AppendRequestRows(*table, *request, daylight);
  return true;
}

}  // namespace kiv::detail

namespace kiv {

std::string RequestParameterText(const KivParameter& parameter, bool& daylight) {
  return detail::ResolvedText(parameter, daylight);
}

}  // namespace kiv
